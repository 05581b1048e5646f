#pragma once

// What a screen reader reads of a window: its accessible tree walked as assistive tools walk it
// (QAccessible, which AT-SPI serves on Linux). A control a person uses must have a control's role and a name
// a screen reader can speak.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QWidget>

#include <ostream>

// A list of problems reads as its lines in a failure message.
inline void PrintTo(const QStringList &lines, std::ostream *out)
{
    *out << '[' << lines.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace AccessibleTree {

inline bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

inline QString describe(QAccessibleInterface *node)
{
    QString what = QString::number(int(node->role()), 16);
    if (QObject *object = node->object())
        what += u' ' + QString::fromLatin1(object->metaObject()->className()) + u" \"" +
                object->objectName() + u'"';
    return what;
}

// Names that say nothing to a listener.
inline bool meaningless(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || trimmed == QLatin1String("Title");
}

// The words a label shows, as a reader sees them (its markup left out), in one line.
inline QString shownWords(const QLabel *label)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return (rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text).simplified();
}

// Whether what is read says the words shown; text cut short on screen ("…") is read whole.
inline bool says(const QString &read, const QString &shown)
{
    const QString whole = read.simplified();
    const QStringList pieces = shown.split(u'\u2026', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (!whole.contains(piece.trimmed(), Qt::CaseInsensitive))
            return false;
    }
    return !pieces.isEmpty();
}

// Punctuation a listener hears twice ("…help with?. Pick…", "Saved.."), or, in a short name made of
// parts, a word said twice in a row ("OpenAI-format API API key"); an ellipsis of three dots is no
// doubling, and words of a message (a long text) are the writer's.
inline bool doubled(const QString &text)
{
    static const QRegularExpression marks(
        QStringLiteral(R"((?<!\.)(?:[?!,;:]\s*[.,;:]|\.\s*[,;:?!]|\.\s?\.)(?!\.))"));
    static const QRegularExpression words(QStringLiteral(R"(\b(\p{L}{2,})\s+\1\b)"));
    constexpr int shortName = 12;
    return marks.match(text).hasMatch() ||
           (text.split(u' ', Qt::SkipEmptyParts).size() <= shortName && words.match(text).hasMatch());
}

// One line per problem, of the window's tree as a screen reader walks it:
// - a shown control without a name, or a widget a person clicks (it shows a pointing hand) that assistive
//   tools see as no control at all;
// - a Tab stop without a name or a role;
// - a choice named by its value;
// - a sentence on show (a status line) named by a title, so that neither its name nor its description
//   says what it shows ("Status" for "Off");
// - a name or description with doubled punctuation or a word twice in a row;
// - more than one object that says it has the focus.
inline QStringList problems(QWidget *root)
{
    QStringList found;
    QStringList focused;
    const auto walk = [&found, &focused](const auto &self, QAccessibleInterface *node, int depth,
                                         bool insideFocused) -> void {
        if (!node || !node->isValid() || depth > 60)
            return;
        const QAccessible::State state = node->state();
        if (state.invisible || state.offscreen)
            return;
        auto *widget = qobject_cast<QWidget *>(node->object());
        if (widget && !widget->isVisible())
            return;
        const QAccessible::Role role = node->role();
        const QString name = node->text(QAccessible::Name);
        const QString description = node->text(QAccessible::Description);
        const bool unnamed = meaningless(name);
        if (isControl(role) && unnamed)
            found << u"unnamed control: " + describe(node);
        // A choice named by what it shows ("Scout") says nothing of what it chooses ("Teammate").
        if (role == QAccessible::ComboBox && !unnamed && name == node->text(QAccessible::Value))
            found << u"named by its value: " + describe(node) + u" \"" + name + u'"';
        // A Tab stop a screen reader has nothing to say about: one without a name, or without a role.
        // A widget is a Tab stop when Tab reaches it itself, not through the control it hands the focus to.
        const bool tabStop =
            widget ? (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() : state.focusable;
        if (!(isControl(role) && unnamed) && tabStop &&
            (role == QAccessible::NoRole ||
             (unnamed && role != QAccessible::Window && role != QAccessible::Dialog)))
            found << u"focusable without a name and role: " + describe(node);
        if (widget && !isControl(role) && widget->testAttribute(Qt::WA_SetCursor) &&
            widget->cursor().shape() == Qt::PointingHandCursor)
            found << u"clickable but not a control: " + describe(node);
        if (auto *label = qobject_cast<QLabel *>(widget); label && role == QAccessible::StaticText) {
            const QString words = shownWords(label);
            // A symbol ("🔒") is read by what it means; words are read as shown.
            static const QRegularExpression wordy(QStringLiteral(R"([\p{L}\p{N}])"));
            if (words.contains(wordy) && !says(name, words) && !says(description, words))
                found << u"shows words its name and description do not say: " + describe(node) + u" \"" +
                             name + u"\" shows \"" + words + u'"';
        }
        for (const QString &text : {name, description}) {
            if (doubled(text))
                found << u"doubled in what is read: " + describe(node) + u" \"" + text + u'"';
        }
        // Qt has a widget that hands its focus to another (a scroll area's viewport, a tab widget) say it
        // has the focus too, and the focused list's current item is where its focus is: neither is a
        // second focus.
        const bool handsOn = widget && widget->focusProxy();
        if (state.focused && !handsOn && !insideFocused)
            focused << describe(node);
        const bool container = role == QAccessible::List || role == QAccessible::Table ||
                               role == QAccessible::Tree || role == QAccessible::PageTabList;
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1, insideFocused || (state.focused && container));
    };
    walk(walk, QAccessible::queryAccessibleInterface(root), 0, false);
    if (focused.size() > 1)
        found << u"more than one object has the focus: " + focused.join(u", ");
    return found;
}

// The application's own top-level objects, as a screen reader lists them beside its windows, that are no
// shown window and still carry words: a reader that lists the application's windows meets words there
// that no window shows.
inline QStringList strayTopLevels()
{
    QStringList found;
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; application && i < application->childCount(); ++i) {
        QAccessibleInterface *top = application->child(i);
        if (!top || !top->isValid())
            continue;
        auto *widget = qobject_cast<QWidget *>(top->object());
        const bool shownWindow = widget && widget->isVisible() && widget->width() > 1 && widget->height() > 1;
        const QString words =
            QString(top->text(QAccessible::Name) + u' ' + top->text(QAccessible::Description)).trimmed();
        if (!shownWindow && !words.isEmpty())
            found << u"stray top-level object: " + describe(top) + u" \"" + words + u'"';
    }
    return found;
}

// The shown controls' names, in tree order (for readable failure messages and checks of one name).
inline QStringList controlNames(QWidget *root)
{
    QStringList names;
    const auto walk = [&names](const auto &self, QAccessibleInterface *node, int depth) -> void {
        if (!node || !node->isValid() || depth > 60 || node->state().invisible)
            return;
        if (auto *widget = qobject_cast<QWidget *>(node->object()); widget && !widget->isVisible())
            return;
        if (isControl(node->role()))
            names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1);
    };
    walk(walk, QAccessible::queryAccessibleInterface(root), 0);
    return names;
}

// The accessible node of a widget's subtree with that role and name, or none.
inline QAccessibleInterface *find(QWidget *root, QAccessible::Role role, const QString &name)
{
    QAccessibleInterface *result = nullptr;
    const auto walk = [&](const auto &self, QAccessibleInterface *node, int depth) -> void {
        if (!node || result || depth > 60)
            return;
        if (node->role() == role && node->text(QAccessible::Name) == name) {
            result = node;
            return;
        }
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1);
    };
    walk(walk, QAccessible::queryAccessibleInterface(root), 0);
    return result;
}

// Runs a control's accessible action as a screen reader does; false when the control does not offer it.
inline bool act(QWidget *control, const QString &action)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// A check box's, switch's or segment's toggle action: it sets the state without a click.
inline bool toggle(QWidget *control)
{
    return act(control, QAccessibleActionInterface::toggleAction());
}

} // namespace AccessibleTree
