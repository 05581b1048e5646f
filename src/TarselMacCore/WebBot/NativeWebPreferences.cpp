/*
 * Keeps a native copy of a few local storage entries for one web origin. userScript() builds the
 * script that seeds the page from snapshot() and then posts later writes and removals of allowed
 * keys to a message handler. accepts() tells whether a page belongs to this origin, and persist()
 * applies one change to the stored copy. The allow rule and size limits are applied both when
 * reading and when writing.
 */
#include "TarselMacCore/WebBot/NativeWebPreferences.h"

#include "Platform/Preferences.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

// scriptRemainder spells out these keys and prefixes again, so a change here must be made there
// too.
const QString mutedKey = QStringLiteral("tarsel.notifications.muted");
const QString themeKey = QStringLiteral("tarselbot.theme");
const QString defaultTeammatePrefix = QStringLiteral("tarsel:default-teammate:v1:");
const QString shortcutsPrefix = QStringLiteral("tarsel:shortcuts:v1:");

// The size limits count UTF-8 bytes, not QString's UTF-16 units: "é" counts as 2.
qsizetype utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

// What the page runs after its seeded copy: the same allow rule as isPersistableKey (the page counts a
// percent escape as one unit of the suffix), seeding before the interception so that seeding posts
// nothing, and posting only writes and removals on the page's own local storage.
const char *const scriptRemainder = R"JS(;
  const allowed = (key) =>
    key === "tarsel.notifications.muted" ||
    key === "tarselbot.theme" ||
    /^tarsel:(?:default-teammate|shortcuts):v1:(?:[A-Za-z0-9._!~*'()-]|%[0-9A-Fa-f]{2}){1,768}$/.test(key);
  const handler =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarselNativePreferences;
  if (!handler) {
    return;
  }
  try {
    for (const key of Object.keys(initial)) {
      const value = initial[key];
      if (allowed(key) && typeof value === "string") {
        window.localStorage.setItem(key, value);
      }
    }
  } catch (error) {
    return;
  }
  const isPageStorage = (storage) => {
    try {
      return storage === window.localStorage;
    } catch (error) {
      return false;
    }
  };
  const post = (message) => {
    try {
      handler.postMessage(message);
    } catch (error) {
    }
  };
  const proto = Storage.prototype;
  const setItem = proto.setItem;
  const removeItem = proto.removeItem;
  proto.setItem = function (key, value) {
    const result = setItem.apply(this, arguments);
    const name = String(key);
    if (isPageStorage(this) && allowed(name)) {
      post({ key: name, value: String(value) });
    }
    return result;
  };
  proto.removeItem = function (key) {
    const result = removeItem.apply(this, arguments);
    const name = String(key);
    if (isPageStorage(this) && allowed(name)) {
      post({ key: name, value: null });
    }
    return result;
  };
})();
)JS";

} // namespace

// The storage key is built from m_origin because the parameter has been moved from by then, so
// m_origin must be declared before m_storageKey. Base64 turns the origin into plain ASCII.
NativeWebPreferences::NativeWebPreferences(QString origin, std::shared_ptr<Platform::Preferences> defaults)
    : m_origin(std::move(origin))
    , m_storageKey(storageKeyPrefix + QString::fromLatin1(m_origin.toUtf8().toBase64()))
    , m_defaults(std::move(defaults))
{
}

std::optional<NativeWebPreferences>
NativeWebPreferences::make(const QUrl &url, std::shared_ptr<Platform::Preferences> defaults)
{
    std::optional<QString> origin = canonicalOrigin(url);
    if (!origin)
        return std::nullopt;
    return NativeWebPreferences(std::move(*origin), std::move(defaults));
}

std::optional<QString> NativeWebPreferences::canonicalOrigin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return std::nullopt;
    // The port is always written out, so an https address without a port and the same one with 443
    // give one origin and share one stored copy.
    const int port = url.port(scheme == u"https" ? 443 : 80);
    return scheme + QStringLiteral("://") + host + u':' + QString::number(port);
}

bool NativeWebPreferences::isPersistableKey(const QString &key)
{
    if (key == mutedKey || key == themeKey)
        return true;
    // Anchored to the whole suffix, and a percent sign needs two hex digits after it: "a%2Fb"
    // passes, "a%2" and "a/b" do not.
    static const QRegularExpression suffixPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:[A-Za-z0-9._!~*'()-]|%[0-9A-Fa-f]{2})+")));
    for (const QString &prefix : {defaultTeammatePrefix, shortcutsPrefix}) {
        if (!key.startsWith(prefix))
            continue;
        const QString suffix = key.mid(prefix.size());
        // The length is in characters as written, so "%2F" uses up three.
        return !suffix.isEmpty() && suffix.size() <= maxKeySuffixLength &&
               suffixPattern.match(suffix).hasMatch();
    }
    return false;
}

std::map<QString, QString> NativeWebPreferences::snapshot() const
{
    std::map<QString, QString> stored;
    if (const std::optional<nlohmann::json> dictionary = m_defaults->dictionaryValue(m_storageKey)) {
        for (const auto &[key, value] : dictionary->items()) {
            if (!value.is_string()) {
                // A copy of another shape reads as empty; the next accepted write replaces it.
                stored.clear();
                break;
            }
            stored.emplace(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        }
    }
    std::map<QString, QString> result;
    qsizetype total = 0;
    // Entries come in key order, and one that does not fit is skipped rather than ending the loop.
    // Were the total limit 100, sizes 60, 50 and 30 would keep the first and the third.
    for (const auto &[key, value] : stored) {
        if (!isPersistableKey(key) || utf8Size(value) > maxValueBytes ||
            qsizetype(result.size()) >= maxEntries)
            continue;
        const qsizetype bytes = utf8Size(key) + utf8Size(value);
        if (total + bytes > maxTotalBytes)
            continue;
        result.emplace(key, value);
        total += bytes;
    }
    return result;
}

void NativeWebPreferences::persist(const QString &key, const std::optional<QString> &value) const
{
    if (!isPersistableKey(key))
        return;
    // Starting from the filtered snapshot means that a successful write also drops stored entries
    // which no longer pass the rules.
    std::map<QString, QString> entries = snapshot();
    // No value means removal, matching the null the script posts from removeItem.
    if (!value) {
        entries.erase(key);
        write(entries);
        return;
    }
    if (utf8Size(*value) > maxValueBytes)
        return;
    entries[key] = *value;
    // Totalled after the replacement, so the old value of the same key does not count. Over a
    // limit nothing is written, and the stored copy keeps that old value.
    qsizetype total = 0;
    for (const auto &[k, v] : entries)
        total += utf8Size(k) + utf8Size(v);
    if (qsizetype(entries.size()) > maxEntries || total > maxTotalBytes)
        return;
    write(entries);
}

void NativeWebPreferences::write(const std::map<QString, QString> &entries) const
{
    // Starts as an object, so that an empty map is stored as {} and not as null.
    nlohmann::json dictionary = nlohmann::json::object();
    for (const auto &[key, value] : entries)
        dictionary[key.toStdString()] = value.toStdString();
    m_defaults->setDictionary(m_storageKey, dictionary);
}

bool NativeWebPreferences::accepts(const QUrl &pageUrl) const
{
    // A URL without a canonical origin gives nullopt, which never equals m_origin, so it is
    // refused.
    return canonicalOrigin(pageUrl) == m_origin;
}

std::optional<QString> NativeWebPreferences::userScript() const
{
    // It must be an object even when empty: with null, Object.keys would throw in the page and the
    // script would return before intercepting anything.
    nlohmann::json initial = nlohmann::json::object();
    for (const auto &[key, value] : snapshot())
        initial[key.toStdString()] = value.toStdString();
    std::string json;
    try {
        // dump() throws on text that is not valid UTF-8; the caller then gets no script instead of
        // a broken one.
        json = initial.dump(); // an object's keys come out sorted
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
    // The JSON stands directly as a JavaScript literal, and scriptRemainder begins with the
    // semicolon that ends this declaration.
    return QStringLiteral("(() => {\n  const initial = ") + QString::fromStdString(json) +
           QString::fromUtf8(scriptRemainder);
}

} // namespace TarselMacCore
