/*
 * Builds the path of an account's JSON file and writes files with owner-only permissions. The text
 * made by key() goes into path(), which turns it into a file name inside the folder for one kind
 * of data; writePrivately() then takes a full path and creates its folder when needed. No state is
 * kept between calls. A folder that cannot be made and a failed open, write or commit all leave
 * through fail() as an exception.
 */
#include "TarselMacCore/Accounts/AccountDataFile.h"

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include "Platform/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace TarselMacCore::AccountDataFile {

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
        // A surrogate without its partner keeps width 1 and, being no letter, mark or digit,
        // becomes "_".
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

QString key(const ZerezuvAccount &account)
{
    return account.origin + u'|' + account.userID.value_or(QStringLiteral("local"));
}

QString path(const QString &kind, const QString &accountKey, const std::optional<QString> &base)
{
    const QString folder = base ? *base : Platform::UserFolders::data();
    return folder + u'/' + kind + u'/' + fileNameFor(accountKey);
}

void writePrivately(const QString &filePath, QByteArrayView bytes)
{
    const QFileInfo info(filePath);
    QDir folder = info.dir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral(".")))
        fail(QStringLiteral("cannot create ") + folder.path());
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The bytes go to a temporary file that replaces the target only in commit(); a throw before
    // that discards it.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // Set before the bytes are written, so that the account's data does not first sit in the
    // temporary file under wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
    QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace TarselMacCore::AccountDataFile
