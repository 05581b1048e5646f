/*
 * Picks a way to show a local file and builds the one matching widget inside a dialog. The
 * constructor asks kindFor for a kind and runs that kind's builder, which records in m_shown what
 * ended up on screen. The image and PDF builders turn to the summary when the file can't be
 * decoded, so m_shown can differ from kindFor's answer. Text is read on a worker thread and
 * reaches the editor later, followed by textLoaded.
 */
#include "TarselMac/FindYourWork/FilePreviewPanel.h"

#include "TarselMac/Appearance/TextStyle.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace TarselMac {

namespace {

// inherits follows parent types, so text/html matches through text/plain without an entry of its
// own.
bool isTextLike(const QMimeType &type)
{
    for (const char *name : {"text/plain", "application/json", "application/xml", "application/x-yaml",
                             "application/javascript", "application/x-shellscript", "application/x-desktop",
                             "application/sql", "application/x-ipynb+json"}) {
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

// Runs on a worker thread, so it touches no widget. A file that won't open gives an empty string,
// the same as an empty file.
QString readHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Reads at most 1 << 20 = 1,048,576 bytes, however long the file is.
    return QString::fromUtf8(file.read(FilePreviewPanel::textLimit));
}

} // namespace

FilePreviewPanel::Shown FilePreviewPanel::kindFor(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.inherits(QStringLiteral("application/pdf")))
        return Shown::pdf;
    // The type alone isn't enough: Qt must also find a readable image format. An image that fails
    // here can still match as text below if its type descends from XML, and otherwise ends as a
    // summary.
    if (type.name().startsWith(QStringLiteral("image/")) && !QImageReader::imageFormat(path).isEmpty())
        return Shown::image;
    if (isTextLike(type))
        return Shown::text;
    return Shown::summary;
}

FilePreviewPanel::FilePreviewPanel(const QString &path, QWidget *parent)
    : QDialog(parent)
    , m_path(path)
{
    setObjectName(QStringLiteral("filePreview"));
    setWindowTitle(QFileInfo(path).fileName());
    setAccessibleName(QStringLiteral("Preview of ") + QFileInfo(path).fileName());
    // Closing deletes the panel, so it must live on the heap and holders need a guarded pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 560);
    // The builders add their widget through layout(), so this has to exist before the switch.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    switch (kindFor(path)) {
    case Shown::pdf:
        showPdf();
        break;
    case Shown::image:
        showImage();
        break;
    case Shown::text:
        showText();
        break;
    case Shown::summary:
        showSummary();
        break;
    }
}

void FilePreviewPanel::showImage()
{
    QImageReader reader(m_path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        showSummary();
        return;
    }
    m_shown = Shown::image;
    auto *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("filePreview.image"));
    area->setAccessibleName(QStringLiteral("Preview"));
    area->setAlignment(Qt::AlignCenter);
    auto *label = new QLabel(area);
    label->setAccessibleName(QStringLiteral("Image ") + QFileInfo(m_path).fileName());
    QPixmap pixmap = QPixmap::fromImage(image);
    // Only larger images are scaled: 1400 x 900 becomes 700 x 450, while 200 x 100 keeps its size.
    if (pixmap.width() > 700 || pixmap.height() > 540)
        pixmap = pixmap.scaled(700, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(pixmap);
    area->setWidget(label);
    layout()->addWidget(area);
}

void FilePreviewPanel::showPdf()
{
    auto *document = new QPdfDocument(this);
    if (document->load(m_path) != QPdfDocument::Error::None) {
        showSummary();
        return;
    }
    m_shown = Shown::pdf;
    auto *view = new QPdfView(this);
    view->setObjectName(QStringLiteral("filePreview.pdf"));
    view->setAccessibleName(QStringLiteral("Document ") + QFileInfo(m_path).fileName());
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setDocument(document);
    layout()->addWidget(view);
}

void FilePreviewPanel::showText()
{
    m_shown = Shown::text;
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("filePreview.text"));
    m_text->setAccessibleName(QStringLiteral("Text of ") + QFileInfo(m_path).fileName());
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout()->addWidget(m_text);
    auto *watcher = new QFutureWatcher<QString>(this);
    // Connected before setFuture so that a quick read can't finish unheard. The watcher is a child
    // of the panel, so closing early drops the result instead of writing to a deleted editor.
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        m_text->setPlainText(watcher->result());
        m_textLoaded = true;
        watcher->deleteLater();
        Q_EMIT textLoaded();
    });
    watcher->setFuture(QtConcurrent::run(readHead, m_path));
}

void FilePreviewPanel::showSummary()
{
    m_shown = Shown::summary;
    const QFileInfo info(m_path);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("filePreview.summary"));
    auto *column = new QVBoxLayout(panel);
    column->addStretch();
    const QString lines[] = {info.fileName(), QMimeDatabase().mimeTypeForFile(info).comment(),
                             QLocale().formattedDataSize(info.size())};
    for (const QString &line : lines) {
        auto *label = new QLabel(line, panel);
        // Keeps a file name that contains tags literal; a label would otherwise detect and render
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch();
    layout()->addWidget(panel);
}

} // namespace TarselMac

#include "moc_FilePreviewPanel.cpp"
