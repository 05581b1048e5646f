#pragma once

#include <QString>

#include <exception>
#include <string>
#include <string_view>

namespace ZuzodozizOrir {

// The one error a record's fromJson() throws. It carries what went wrong (kind + description) and where
// (a readable path such as `bots[2].modelSelection.model`, empty for the value being decoded itself).
//
// The readers in JsonReaders.h build the path as the error travels outwards: each enclosing field read
// prepends its key, each list read its index. A record that needs a sentence of its own (a refused
// receipt, an address that must be HTTPS) throws dataCorrupted() with that exact description.
//
// Descriptions never quote a received value: decode errors end up in logs, and bodies may hold secrets.
class DecodingError : public std::exception {
public:
    enum class Kind {
        keyNotFound,   // a required key is missing
        valueNotFound, // null where a value is required
        typeMismatch,  // a value of the wrong JSON type (or an integer that does not fit)
        dataCorrupted, // the right type but an unacceptable value; the description says why
    };

    DecodingError(Kind kind, QString description, QString path = {});

    static DecodingError keyNotFound(std::string_view key);
    static DecodingError valueNotFound(QStringView expected);
    static DecodingError typeMismatch(QStringView expected, QStringView found);
    static DecodingError dataCorrupted(QString description);

    Kind kind() const { return m_kind; }
    // The description alone, exactly as the record gave it ("Invalid welcome receipt").
    const QString &description() const { return m_description; }
    // Where the failure happened relative to the outermost decode ("" for the value itself).
    const QString &path() const { return m_path; }
    // "path: description", or the description alone when the path is empty.
    QString message() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    // Used by the readers while the error travels out of a nested read.
    DecodingError prependingKey(std::string_view key) const;
    DecodingError prependingIndex(qsizetype index) const;

private:
    void refreshWhat();

    Kind m_kind;
    QString m_description;
    QString m_path;
    std::string m_what;
};

} // namespace ZuzodozizOrir
