#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QStackedWidget;
class QPlainTextEdit;

namespace TarselMac {

// A quick look at a local file in a window of its own, closed by Escape: images (SVG included) drawn,
// PDFs paged, text-like files (HTML and scripts too) as plain text (the first MiB, read off the main
// thread), and anything else as its name, type and size. Nothing in the file is run.
class FilePreviewPanel : public QDialog {
    Q_OBJECT
public:
    enum class Shown { image, pdf, text, summary };

    explicit FilePreviewPanel(const QString &path, QWidget *parent = nullptr);

    Shown shown() const { return m_shown; }
    // True once the text of a text-like file has arrived.
    bool isTextLoaded() const { return m_textLoaded; }
    static constexpr qint64 textLimit = 1 << 20;

    // How a file is shown, by its type and content.
    static Shown kindFor(const QString &path);

Q_SIGNALS:
    void textLoaded();

private:
    void showImage();
    void showPdf();
    void showText();
    void showSummary();

    QString m_path;
    Shown m_shown = Shown::summary;
    bool m_textLoaded = false;
    QPlainTextEdit *m_text = nullptr;
};

} // namespace TarselMac
