/*
 * Names, checks and stores a voice shortcut kept as a key code and modifier bits. One table gives
 * the usable keys and their names; displayText() goes through Qt's keys for the system's own way
 * of writing and falls back to that table. problem() judges the shortcut by itself, while clash()
 * looks it up among the combinations the system uses. The JSON functions carry the raw numbers.
 */
#include "TarselMacCore/Voice/SummonShortcut.h"

#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QKeySequence>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

struct KeyName {
    quint32 code;
    const char16_t *name;
};

// The keys a voice shortcut may use; the recorder ignores any other key.
constexpr KeyName keyNames[] = {
    {0, u"A"},        {11, u"B"},       {8, u"C"},    {2, u"D"},       {14, u"E"},       {3, u"F"},
    {5, u"G"},        {4, u"H"},        {34, u"I"},   {38, u"J"},      {40, u"K"},       {37, u"L"},
    {46, u"M"},       {45, u"N"},       {31, u"O"},   {35, u"P"},      {12, u"Q"},       {15, u"R"},
    {1, u"S"},        {17, u"T"},       {32, u"U"},   {9, u"V"},       {13, u"W"},       {7, u"X"},
    {16, u"Y"},       {6, u"Z"},        {29, u"0"},   {18, u"1"},      {19, u"2"},       {20, u"3"},
    {21, u"4"},       {23, u"5"},       {22, u"6"},   {26, u"7"},      {28, u"8"},       {25, u"9"},
    {49, u"Space"},   {36, u"Return"},  {48, u"Tab"}, {51, u"Delete"}, {53, u"Esc"},     {50, u"`"},
    {27, u"-"},       {24, u"="},       {33, u"["},   {30, u"]"},      {42, u"\\"},      {41, u";"},
    {39, u"'"},       {43, u","},       {47, u"."},   {44, u"/"},      {123, u"\u2190"}, {124, u"\u2192"},
    {125, u"\u2193"}, {126, u"\u2191"}, {122, u"F1"}, {120, u"F2"},    {99, u"F3"},      {118, u"F4"},
    {96, u"F5"},      {97, u"F6"},      {98, u"F7"},  {100, u"F8"},    {101, u"F9"},     {109, u"F10"},
    {103, u"F11"},    {111, u"F12"},
};

// Qt's name of a key of the table, for the menus' form.
Qt::Key qtKey(quint32 keyCode)
{
    const QString name = SummonShortcut::keyName(keyCode);
    // Keys whose table name is not left to Qt's parser. Code 51, for instance, is called Delete in
    // the table but has to become Backspace, and the arrows are named by a symbol.
    static const QList<std::pair<quint32, Qt::Key>> special{
        {49, Qt::Key_Space},     {36, Qt::Key_Return}, {48, Qt::Key_Tab},
        {51, Qt::Key_Backspace}, {53, Qt::Key_Escape}, {123, Qt::Key_Left},
        {124, Qt::Key_Right},    {125, Qt::Key_Down},  {126, Qt::Key_Up}};
    for (const auto &[code, key] : special) {
        if (code == keyCode)
            return key;
    }
    // The remaining names, such as A or F5, are read as Qt's portable text. A name that does not
    // give exactly one key ends as Key_unknown, which displayText() handles.
    const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
    return sequence.count() == 1 ? sequence[0].key() : Qt::Key_unknown;
}

} // namespace

std::optional<SummonShortcut::Problem> SummonShortcut::problem() const
{
    // Tested first, so that Esc held with Command is still reported as reserved.
    if (keyCode == escapeKeyCode)
        return Problem::reservedKey;
    // Shift alone is 512, which shares no bit with the mask 6400 and is refused; Option-Shift is
    // 2560 and passes through its 2048 bit.
    if ((modifiers & (command | option | control)) == 0)
        return Problem::needsModifier;
    return std::nullopt;
}

QString SummonShortcut::displayText() const
{
    // Qt calls the Command key ControlModifier on macOS and the Control key MetaModifier, while
    // elsewhere these mean Ctrl and Super. Mapping command to Control and control to Meta
    // therefore suits each desktop without a branch.
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & command)
        qtModifiers |= Qt::ControlModifier;
    if (modifiers & control)
        qtModifiers |= Qt::MetaModifier;
    if (modifiers & option)
        qtModifiers |= Qt::AltModifier;
    if (modifiers & shift)
        qtModifiers |= Qt::ShiftModifier;
    // The one writer of shortcuts, so that the Settings rows, the menus and the sentences that name this
    // shortcut all read as this desktop writes keys.
    const Qt::Key key = qtKey(keyCode);
    if (key != Qt::Key_unknown)
        return Platform::PlatformWords::shortcut(QKeySequence(QKeyCombination(qtModifiers, key)));
    // A key Qt cannot name keeps the table's name after the modifiers.
    const QString prefix =
        qtModifiers == Qt::NoModifier
            ? QString()
            : Platform::PlatformWords::shortcut(QKeySequence(QKeyCombination(qtModifiers, Qt::Key_unknown)));
    return prefix + keyName(keyCode);
}

QString SummonShortcut::keyName(quint32 keyCode)
{
    for (const KeyName &entry : keyNames) {
        if (entry.code == keyCode)
            return QString::fromUtf16(entry.name);
    }
    // A code outside the table still gets a readable name: 10 gives "Key 10".
    return u"Key " + QString::number(keyCode);
}

const QList<quint32> &SummonShortcut::namedKeyCodes()
{
    // Built once from the table on the first call; callers share the same list by reference.
    static const QList<quint32> codes = [] {
        QList<quint32> list;
        for (const KeyName &entry : keyNames)
            list << entry.code;
        return list;
    }();
    return codes;
}

const QList<std::pair<SummonShortcut, QString>> &SummonShortcut::systemShortcuts()
{
    using Platform::PlatformWords::local;
    // clash() compares key and modifiers as a whole, so an entry matches only its exact
    // combination: Command-Space is 49 with 256, and adding Shift makes it 768, which is no clash.
    static const QList<std::pair<SummonShortcut, QString>> table{
        {{49, command}, local(QStringLiteral("Spotlight"))},
        {{49, command | option}, local(QStringLiteral("Finder search"))},
        {{49, control}, QStringLiteral("switching input source")},
        {{49, control | command}, QStringLiteral("the emoji picker")},
        {{48, command}, QStringLiteral("switching apps")},
        {{12, command}, QStringLiteral("Quit")},
        {{13, command}, QStringLiteral("Close Window")},
        {{4, command}, QStringLiteral("Hide")},
        {{8, command}, QStringLiteral("Copy")},
        {{9, command}, QStringLiteral("Paste")},
        {{7, command}, QStringLiteral("Cut")},
        {{6, command}, QStringLiteral("Undo")},
        {{0, command}, QStringLiteral("Select All")},
        {{1, command}, QStringLiteral("Save")},
        {{20, command | shift}, QStringLiteral("screenshots")},
        {{21, command | shift}, QStringLiteral("screenshots")},
        {{23, command | shift}, QStringLiteral("screenshots")},
    };
    return table;
}

std::optional<QString> SummonShortcut::clash() const
{
    for (const auto &[shortcut, name] : systemShortcuts()) {
        if (shortcut == *this)
            return name;
    }
    return std::nullopt;
}

SummonShortcut SummonShortcut::fromJson(const nlohmann::json &json)
{
    namespace Json = ZuzodozizOrir::Json;
    Json::expectObject(json);
    // Read as 64-bit so that the range check sees the real number. Narrowed straight to 32 bits,
    // 4294967296 would wrap to 0, the code of the A key.
    const qint64 keyCode = Json::required<qint64>(json, "keyCode");
    const qint64 modifiers = Json::required<qint64>(json, "modifiers");
    if (keyCode < 0 || keyCode > 0xffffffffLL || modifiers < 0 || modifiers > 0xffffffffLL)
        throw ZuzodozizOrir::DecodingError::dataCorrupted(QStringLiteral("not an unsigned 32-bit number"));
    SummonShortcut shortcut;
    // The fields are set one by one because the two-argument constructor would mask the modifiers.
    // A stored 1280 (256 plus 1024) stays 1280 and toJson() writes it back unchanged.
    shortcut.keyCode = quint32(keyCode);
    shortcut.modifiers = quint32(modifiers);
    return shortcut;
}

nlohmann::json SummonShortcut::toJson() const
{
    return {{"keyCode", keyCode}, {"modifiers", modifiers}};
}

} // namespace TarselMacCore
