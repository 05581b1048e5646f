#include "Platform/PocketSphinxRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <pocketsphinx.h>

#include <vector>

namespace Platform {

// The loaded decoder. It is used by the decoding thread only, one task after another.
struct PocketSphinxRecognizer::Decoder {
    cmd_ln_t *config = nullptr;
    ps_decoder_t *decoder = nullptr;
    bool inUtterance = false;
    quint64 session = 0;
    std::vector<int16> pending;

    ~Decoder()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }

    QString hypothesis() const
    {
        int32 score = 0;
        const char *text = ps_get_hyp(decoder, &score);
        return text ? QString::fromUtf8(text).simplified() : QString();
    }
};

namespace {

constexpr qsizetype blockSamples = 1600; // 100 ms at 16 kHz

// A loaded decoder that no recogniser uses, kept by model folder. Every dictation session makes a new
// recogniser, and loading the model takes a few tenths of a second on the caller's thread, during which the
// microphone is not read yet: a call that listens again after each reply would freeze and miss the first
// words every turn. One decoder per folder is kept, for a minute after its last use (it holds about
// 100 MB), and only by the application's thread.
struct IdleDecoder {
    std::shared_ptr<PocketSphinxRecognizer::Decoder> decoder;
    quint64 keptAt = 0;
};
constexpr int idleKeepMs = 60000;

QHash<QString, IdleDecoder> &idleDecoders()
{
    static QHash<QString, IdleDecoder> idle;
    return idle;
}

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::shared_ptr<PocketSphinxRecognizer::Decoder> takeIdleDecoder(const QString &modelDir)
{
    if (!onApplicationThread())
        return nullptr;
    return idleDecoders().take(modelDir).decoder;
}

void keepIdleDecoder(const QString &modelDir, std::shared_ptr<PocketSphinxRecognizer::Decoder> decoder)
{
    // Away from the application's thread nothing would let the decoder go: it is freed now.
    if (!onApplicationThread() || idleDecoders().contains(modelDir))
        return;
    static quint64 kept = 0;
    const quint64 keptAt = ++kept;
    idleDecoders().insert(modelDir, {std::move(decoder), keptAt});
    QTimer::singleShot(idleKeepMs, QCoreApplication::instance(), [modelDir, keptAt] {
        auto it = idleDecoders().find(modelDir);
        if (it != idleDecoders().end() && it->keptAt == keptAt)
            idleDecoders().erase(it);
    });
}

} // namespace

QString PocketSphinxRecognizer::modelRoot()
{
    const QByteArray root = qgetenv("TARSEL_SPEECH_MODELS");
    return root.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model") : QString::fromLocal8Bit(root);
}

QString PocketSphinxRecognizer::modelFolderName(const QString &locale)
{
    QString name = locale.section(u'.', 0, 0).section(u'@', 0, 0);
    if (name.isEmpty() || name == u"C" || name == u"POSIX")
        return QStringLiteral("en-us");
    name.replace(u'_', u'-');
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(u"[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*"_qs));
    if (!shape.match(name).hasMatch())
        return {};
    return name.toLower();
}

std::unique_ptr<PocketSphinxRecognizer> PocketSphinxRecognizer::make(const QString &locale)
{
    const QString folder = modelFolderName(locale);
    if (folder.isEmpty())
        return nullptr;
    const QString dir = QDir(modelRoot()).filePath(folder);
    if (!QFileInfo(dir).isDir())
        return nullptr;
    return std::unique_ptr<PocketSphinxRecognizer>(new PocketSphinxRecognizer(dir));
}

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelDir)
    : m_modelDir(std::move(modelDir))
{
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("speech recogniser"));
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    m_current->store(0);
    m_thread.quit();
    m_thread.wait();
    // Tasks still queued for the worker never run; the decoder is free for the next recogniser.
    delete m_worker;
    // An utterance given up half-way is ended by the next recogniser's begin, on its own decoding thread.
    if (m_decoder)
        keepIdleDecoder(m_modelDir, std::move(m_decoder));
}

bool PocketSphinxRecognizer::isAvailable()
{
    if (m_loadState != 0)
        return m_loadState > 0;
    if (auto idle = takeIdleDecoder(m_modelDir)) {
        m_decoder = std::move(idle);
        m_loadState = 1;
        m_thread.start();
        return true;
    }
    m_loadState = -1;
    const QDir dir(m_modelDir);
    const QString name = dir.dirName();
    const QString hmm = dir.filePath(name);
    const QString lm = dir.filePath(name + u".lm.bin");
    const QStringList dicts = dir.entryList({u"*.dict"_qs}, QDir::Files, QDir::Name);
    if (!QFileInfo(hmm).isDir() || !QFileInfo(lm).isFile() || dicts.isEmpty())
        return false;
    const QByteArray hmmPath = QFile::encodeName(hmm);
    const QByteArray lmPath = QFile::encodeName(lm);
    const QByteArray dictPath = QFile::encodeName(dir.filePath(dicts.first()));
    auto decoder = std::make_shared<Decoder>();
    decoder->config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmmPath.constData(), "-lm", lmPath.constData(), "-dict",
                    dictPath.constData(), "-logfn", "/dev/null", nullptr);
    if (!decoder->config)
        return false;
    decoder->decoder = ps_init(decoder->config);
    if (!decoder->decoder)
        return false;
    m_decoder = std::move(decoder);
    m_loadState = 1;
    m_thread.start();
    return true;
}

void PocketSphinxRecognizer::post(quint64 session, std::optional<QString> text, bool isFinal,
                                  std::optional<QString> error)
{
    // Called on the decoding thread; the report is handed to the owner's thread, where a report of an
    // utterance given up in the meantime is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, session, text = std::move(text), isFinal, error = std::move(error)] {
            if (m_current->load() != session || !m_handler)
                return;
            m_handler({session, text, isFinal, error});
        },
        Qt::QueuedConnection);
}

void PocketSphinxRecognizer::begin(quint64 session, ResultHandler handler)
{
    m_handler = std::move(handler);
    m_current->store(session);
    if (!isAvailable()) {
        post(session, std::nullopt, false, u"The speech model did not load."_qs);
        return;
    }
    QMetaObject::invokeMethod(m_worker, [decoder = m_decoder, session] {
        if (decoder->inUtterance)
            ps_end_utt(decoder->decoder);
        decoder->pending.clear();
        decoder->session = session;
        decoder->inUtterance = ps_start_utt(decoder->decoder) >= 0;
    });
}

void PocketSphinxRecognizer::append(const QByteArray &samples)
{
    const quint64 session = m_current->load();
    if (session == 0 || m_loadState <= 0)
        return;
    QMetaObject::invokeMethod(m_worker, [this, decoder = m_decoder, current = m_current, session, samples] {
        if (current->load() != session || decoder->session != session || !decoder->inUtterance)
            return;
        const auto *data = reinterpret_cast<const int16 *>(samples.constData());
        decoder->pending.insert(decoder->pending.end(), data, data + samples.size() / 2);
        bool decoded = false;
        while (qsizetype(decoder->pending.size()) >= blockSamples) {
            if (ps_process_raw(decoder->decoder, decoder->pending.data(), blockSamples, FALSE, FALSE) < 0) {
                decoder->pending.clear();
                ps_end_utt(decoder->decoder);
                decoder->inUtterance = false;
                post(session, std::nullopt, false, u"The recogniser could not decode the audio."_qs);
                return;
            }
            decoder->pending.erase(decoder->pending.begin(), decoder->pending.begin() + blockSamples);
            decoded = true;
        }
        if (decoded)
            post(session, decoder->hypothesis(), false, std::nullopt);
    });
}

void PocketSphinxRecognizer::endAudio()
{
    const quint64 session = m_current->load();
    if (session == 0 || m_loadState <= 0)
        return;
    QMetaObject::invokeMethod(m_worker, [this, decoder = m_decoder, current = m_current, session] {
        if (current->load() != session || decoder->session != session || !decoder->inUtterance)
            return;
        if (!decoder->pending.empty())
            ps_process_raw(decoder->decoder, decoder->pending.data(), decoder->pending.size(), FALSE, FALSE);
        decoder->pending.clear();
        ps_end_utt(decoder->decoder);
        decoder->inUtterance = false;
        post(session, decoder->hypothesis(), true, std::nullopt);
    });
}

void PocketSphinxRecognizer::cancel()
{
    m_current->store(0);
    m_handler = {};
}

} // namespace Platform

#include "moc_PocketSphinxRecognizer.cpp"
