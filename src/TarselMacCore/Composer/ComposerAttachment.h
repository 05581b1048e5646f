#pragma once

#include <QString>

#include <variant>

namespace TarselMacCore {

// One pending attachment of the composer, identified by `id` (a fresh UUID text per attachment).
struct ComposerAttachment {
    struct Paste { // pasted text, or a small text file read in full; held unchanged
        QString text;
        bool operator==(const Paste &) const = default;
    };
    struct File { // a file on this computer that the server reads from `path`
        QString path;
        QString name;
        qint64 size = 0;
        bool operator==(const File &) const = default;
    };
    struct Image { // an image already uploaded; `path` is where the server saved it
        QString path;
        QString name;
        qint64 size = 0;
        bool operator==(const Image &) const = default;
    };

    using Content = std::variant<Paste, File, Image>;

    QString id;
    Content content;

    static ComposerAttachment paste(QString id, QString text)
    {
        return {std::move(id), Paste{std::move(text)}};
    }
    static ComposerAttachment file(QString id, QString path, QString name, qint64 size)
    {
        return {std::move(id), File{std::move(path), std::move(name), size}};
    }
    static ComposerAttachment image(QString id, QString path, QString name, qint64 size)
    {
        return {std::move(id), Image{std::move(path), std::move(name), size}};
    }

    bool isImage() const { return std::holds_alternative<Image>(content); }
    bool operator==(const ComposerAttachment &) const = default;
};

} // namespace TarselMacCore
