#include "Platform/PlatformWords.h"

namespace Platform::PlatformWords {

const QList<Replacement> &replacements()
{
#if defined(Q_OS_MACOS)
    static const QList<Replacement> table;
#else
    // Whole phrases, longest first, so that "Tarsel for Mac" is not read as "... Mac" alone. Only the
    // phrases that name this computer or a macOS program change; "Mac" elsewhere (a product name) stays.
    static const QList<Replacement> table{
        // Dictation: speech is recognised by pocketsphinx here, with no system dictation languages.
        {QStringLiteral("Add a dictation language in System Settings \u2192 Keyboard \u2192 Dictation."),
         QStringLiteral("Install the pocketsphinx-en-us package.")},
        {QStringLiteral("never sent to Tarsel or Apple."), QStringLiteral("never sent to Tarsel.")},
        // Leave to use the microphone and to recognise speech: no system pane grants either here. The
        // sound server owns the microphone, and recognition runs in this process.
        {QStringLiteral("Turn it on in System Settings \u2192 Privacy & Security \u2192 Microphone."),
         QStringLiteral("Check that a microphone is connected and not muted in the sound settings.")},
        {QStringLiteral("Turn it on in System Settings \u2192 Privacy & Security \u2192 Speech Recognition."),
         QStringLiteral("Install the pocketsphinx-en-us package.")},
        {QStringLiteral("Allow the microphone for Tarsel in System Settings to make calls."),
         QStringLiteral("Connect a microphone and unmute it in the sound settings to make calls.")},
        {QStringLiteral("Allow speech recognition for Tarsel in System Settings to make calls."),
         QStringLiteral("Install the pocketsphinx-en-us package to make calls.")},
        {QStringLiteral("Allow Bluetooth for Tarsel in System Settings \u2192 Privacy & Security."),
         QStringLiteral("Allow this user to use Bluetooth (BlueZ) on this computer.")},
        {QStringLiteral("Open System Settings"), QStringLiteral("Open desktop settings")},
        {QStringLiteral("System Settings"), QStringLiteral("the desktop\u2019s settings")},
        // The phone side: a phone pairs with this computer; no watch is paired with a Linux computer.
        {QStringLiteral("Let my iPhone and Apple Watch reach this Mac"),
         QStringLiteral("Let my phone reach this computer")},
        {QStringLiteral("iPhone & Apple Watch"), QStringLiteral("Phone")},
        {QStringLiteral("Phone and Watch pairing are"), QStringLiteral("Phone pairings are")},
        {QStringLiteral("Mac + iPhone"), QStringLiteral("This computer + phone")},
        {QStringLiteral(" Apple Watch relays Ask Tarsel through your paired, active iPhone; it keeps only a "
                        "temporary display copy and never stores the recovery key."),
         QString()},
        {QStringLiteral("Short-lived TARSEL OS Mac pairing QR code"),
         QStringLiteral("Short-lived TARSEL OS pairing QR code for this computer")},
        {QStringLiteral("Pair your iPhone with"), QStringLiteral("Pair your phone with")},
        {QStringLiteral("Pair Tarsel on iPhone first. Its Apple Watch app connects through that iPhone."),
         QStringLiteral("Pair Tarsel on your phone first.")},
        {QStringLiteral("on iPhone"), QStringLiteral("on your phone")},
        // Files are previewed in the application's own preview, not the system's.
        {QStringLiteral("Quick Look"), QStringLiteral("Preview")},
        // Voice shortcuts: the desktop, not macOS, registers them and owns its own key combinations.
        {QStringLiteral("macOS didn't accept"), QStringLiteral("The desktop didn't accept")},
        {QStringLiteral("is used by macOS for"), QStringLiteral("is used by the desktop for")},
        {QStringLiteral("Finder search"), QStringLiteral("file search")},
        {QStringLiteral("Spotlight"), QStringLiteral("search")},
        // The running-tasks pill: a Linux screen has no camera notch; the pill sits at its top.
        {QStringLiteral("Quick chat and notch"), QStringLiteral("Quick chat and running tasks")},
        {QStringLiteral("under the notch"), QStringLiteral("at the top of the screen")},
        {QStringLiteral("focused Mac workspace"), QStringLiteral("focused desktop workspace")},
        {QStringLiteral("Check Keychain access"), QStringLiteral("Check access to the keyring")},
        {QStringLiteral("the Keychain entry"), QStringLiteral("the keyring entry")},
        {QStringLiteral("the local Keychain copy"), QStringLiteral("the local keyring copy")},
        {QStringLiteral("Tarsel for Mac"), QStringLiteral("Tarsel for Linux")},
        {QStringLiteral("this Mac's Keychain"), QStringLiteral("this computer's keyring")},
        {QStringLiteral("the Mac app"), QStringLiteral("the desktop app")},
        // Sentences that begin with the computer (its server, or what it is doing), not titles.
        {QStringLiteral("This Mac's"), QStringLiteral("This computer's")},
        {QStringLiteral("This Mac is"), QStringLiteral("This computer is")},
        {QStringLiteral("This Mac can"), QStringLiteral("This computer can")},
        {QStringLiteral("This Mac has"), QStringLiteral("This computer has")},
        {QStringLiteral("This Mac"), QStringLiteral("This Computer")},
        {QStringLiteral("this Mac"), QStringLiteral("this computer")},
        {QStringLiteral("your Mac"), QStringLiteral("your computer")},
        {QStringLiteral("My Mac"), QStringLiteral("My computer")},
        // The store of secrets: the Secret Service's keyring (after the phrases above that name it).
        {QStringLiteral("Keychain"), QStringLiteral("the keyring")},
    };
#endif
    return table;
}

QString local(const QString &sentence)
{
    QString text = sentence;
    for (const Replacement &replacement : replacements()) {
        // Whole words only: "this Machine" is not "this Mac".
        qsizetype from = 0;
        while ((from = text.indexOf(replacement.macText, from)) >= 0) {
            const qsizetype end = from + replacement.macText.size();
            const bool wordEnds = end >= text.size() || !text.at(end).isLetterOrNumber();
            const bool wordStarts = from == 0 || !text.at(from - 1).isLetterOrNumber();
            if (wordStarts && wordEnds) {
                text.replace(from, replacement.macText.size(), replacement.localText);
                from += replacement.localText.size();
            } else {
                from = end;
            }
        }
    }
    return text;
}

QString label(const QString &text)
{
#if !defined(Q_OS_MACOS)
    // Only the whole label: inside a sentence the phrase keeps the rule of `local`.
    if (text == u"This Mac")
        return QStringLiteral("This computer");
#endif
    return local(text);
}

QString modifierName(Qt::KeyboardModifier modifier)
{
#if defined(Q_OS_MACOS)
    return QKeySequence(QKeyCombination(modifier, Qt::Key_unknown)).toString(QKeySequence::NativeText);
#else
    switch (modifier) {
    case Qt::ControlModifier:
        return QStringLiteral("Ctrl");
    case Qt::AltModifier:
        return QStringLiteral("Alt");
    case Qt::ShiftModifier:
        return QStringLiteral("Shift");
    case Qt::MetaModifier:
        return QStringLiteral("Meta");
    default:
        return {};
    }
#endif
}

QString shortcut(const QKeySequence &sequence)
{
#if defined(Q_OS_MACOS)
    return sequence.toString(QKeySequence::NativeText);
#else
    // Qt writes "Meta+Ctrl+1"; desktops on Linux write the modifiers as "Ctrl+Alt+Shift+Meta".
    QStringList chords;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination chord = sequence[i];
        QString text;
        const Qt::KeyboardModifiers modifiers = chord.keyboardModifiers();
        for (const Qt::KeyboardModifier modifier :
             {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier, Qt::MetaModifier}) {
            if (modifiers & modifier)
                text += modifierName(modifier) + u'+';
        }
        if (chord.key() != Qt::Key_unknown)
            text += QKeySequence(chord.key()).toString(QKeySequence::NativeText);
        chords << text;
    }
    return chords.join(QStringLiteral(", "));
#endif
}

} // namespace Platform::PlatformWords
