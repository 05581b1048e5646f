#include "TarselMacCore/Deliverables/DeliverableLibraryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace TarselMacCore {

namespace {

bool isLetterMarkOrDigit(char32_t scalar)
{
    return QChar::isLetter(scalar) || QChar::isMark(scalar) || QChar::isDigit(scalar);
}

QString fileNameFor(const QString &key)
{
    QString name;
    for (qsizetype i = 0; i < key.size();) {
        char32_t scalar = key[i].unicode();
        qsizetype width = 1;
        if (key[i].isHighSurrogate() && i + 1 < key.size() && key[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(key[i], key[i + 1]);
            width = 2;
        }
        if (isLetterMarkOrDigit(scalar))
            name += QStringView(key).sliced(i, width);
        else
            name += u'_';
        i += width;
    }
    // 80 characters: a pair of surrogates stays whole.
    qsizetype end = 0;
    for (int count = 0; count < 80 && end < name.size(); ++count)
        end += (name[end].isHighSurrogate() && end + 1 < name.size()) ? 2 : 1;
    return name.left(end) + QStringLiteral(".json");
}

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

} // namespace

DeliverableLibraryStore DeliverableLibraryStore::forAccount(const QString &accountKey,
                                                            const std::optional<QString> &base)
{
    const QString folder = base ? *base
                                : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                      QStringLiteral("/Tarsel");
    return {folder + QStringLiteral("/Deliverables/") + fileNameFor(accountKey)};
}

DeliverableLibraryStore::Loaded DeliverableLibraryStore::load() const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    try {
        return {DeliverableLibrary::fromJson(nlohmann::json::parse(bytes.constBegin(), bytes.constEnd())),
                false};
    } catch (const std::exception &) {
        return {{}, true};
    }
}

void DeliverableLibraryStore::save(const DeliverableLibrary &library) const
{
    const QFileInfo info(filePath);
    QDir folder = info.dir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral(".")))
        fail(QStringLiteral("cannot create ") + folder.path());
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::string text = library.toJson().dump();
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
    QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString DeliverableLibraryStore::asidePath() const
{
    QString path = filePath;
    if (path.endsWith(QStringLiteral(".json")))
        path.chop(5);
    return path + QStringLiteral(".unreadable.json");
}

void DeliverableLibraryStore::moveAside() const
{
    if (!QFile::exists(filePath))
        return;
    QFile::remove(asidePath());
    QFile::rename(filePath, asidePath());
}

} // namespace TarselMacCore
