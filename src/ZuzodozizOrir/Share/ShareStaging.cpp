/*
 * Writes and reads the JSON form in which a share is handed over, and words the results shown for
 * it. On the writing side prepareForIntake narrows a share to one usable candidate and passes it
 * to encode, while filename names the result. On the reading side stagedId recognises such a name,
 * decode rebuilds the share and payload turns it into what ShareIntake::receive takes. Both sides
 * use the same limits and the same candidate selector. These functions touch no disk; they work on
 * names and bytes alone.
 */
#include "ZuzodozizOrir/Share/ShareStaging.h"

#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/WatchHandoff/CompanionHandoff.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ZuzodozizOrir {

namespace ShareStaging {

// QUuid prints lower case, so the upper-casing is part of the format: stagedId rebuilds a name
// with this function and compares.
QString filename(QUuid id)
{
    return filePrefix + id.toString(QUuid::WithoutBraces).toUpper() + fileSuffix;
}

std::optional<QUuid> stagedId(const QString &name)
{
    if (!name.startsWith(filePrefix) || !name.endsWith(fileSuffix) ||
        name.size() < filePrefix.size() + fileSuffix.size())
        return std::nullopt;
    // The prefix takes 13 characters, the suffix 5 and a plain UUID 36, so an accepted name has
    // 54.
    const QString middle = name.mid(filePrefix.size(), name.size() - filePrefix.size() - fileSuffix.size());
    const QUuid id = QUuid::fromString(middle);
    // QUuid also reads braces and lower case; only the name this side writes counts.
    if (id.isNull() || filename(id) != name)
        return std::nullopt;
    return id;
}

// Gives nothing when there are too many candidates, when the JSON cannot be written or when it
// comes out too large.
std::optional<QByteArray> encode(const StagedShare &staged)
{
    if (staged.candidates.size() > maximumCandidates)
        return std::nullopt;
    // Fields in their declared order, as the share sheet's coder writes them.
    nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
    // Candidates may be any bytes, while a JSON string must be valid Unicode; Base64 carries them
    // unchanged.
    for (const QByteArray &candidate : staged.candidates)
        candidates.push_back(Base64::encode(candidate).toStdString());
    // The JSON library reads a list of pairs that each start with a string as an object, not as an
    // array.
    const nlohmann::ordered_json object = {
        {"id", staged.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
        {"declaredText", staged.declaredText},
        {"declaredLink", staged.declaredLink},
        {"receivedAt", CompanionHandoffCodec::referenceSeconds(staged.receivedAt)},
        {"candidates", std::move(candidates)},
    };
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(object.dump());
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
    // The limit applies to the encoded size. Base64 turns 3 bytes into 4 characters, so a
    // candidate of 8192 bytes takes about 10,900 here.
    if (bytes.size() > maximumBundleBytes)
        return std::nullopt;
    return bytes;
}

// Selecting with ShareLimits::maximumBytes applies the rule receive uses, so a share can be
// refused before it is written.
std::variant<QByteArray, PreparationFailure> prepareForIntake(const StagedShare &staged)
{
    if (!staged.declaredText && !staged.declaredLink)
        return PreparationFailure{PreparationFailureKind::unsupported};
    // Counted on the full list, since encode later sees a single candidate and could not notice
    // the excess.
    if (staged.candidates.size() > maximumCandidates)
        return PreparationFailure{PreparationFailureKind::tooManyCandidates};
    const ShareCandidateSelection selection =
        ShareCandidateSelector::firstAcceptable(staged.candidates, ShareLimits::maximumBytes);
    if (selection.kind == ShareCandidateSelection::Kind::tooLarge)
        return PreparationFailure{PreparationFailureKind::tooLarge, selection.bytes};
    if (selection.kind == ShareCandidateSelection::Kind::empty)
        return PreparationFailure{PreparationFailureKind::empty};
    StagedShare single = staged;
    // The original bytes are kept rather than the decoded text, so the reader decodes exactly what
    // was shared.
    single.candidates = {selection.data};
    auto bytes = encode(single);
    if (!bytes)
        return PreparationFailure{PreparationFailureKind::bundleTooLarge};
    return *bytes;
}

// All or nothing: one missing field, wrong type or undecodable candidate rejects the whole share.
// Unknown keys are ignored, and an empty candidate list is accepted and left for receive to
// refuse.
std::optional<StagedShare> decode(const QByteArray &data, qsizetype maximumBytes)
{
    // The size is tested before parsing, so oversized data costs no parsing work.
    if (data.isEmpty() || data.size() > maximumBytes)
        return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which the object test
    // below turns away.
    const nlohmann::json object = nlohmann::json::parse(data.cbegin(), data.cend(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto id = object.find("id");
    const auto text = object.find("declaredText");
    const auto link = object.find("declaredLink");
    const auto at = object.find("receivedAt");
    const auto list = object.find("candidates");
    // Each iterator is compared with end before it is used, and each type is tested here because
    // the typed reads below throw on a mismatch. Whole and fractional numbers both pass for the
    // time.
    if (id == object.end() || !id->is_string() || text == object.end() || !text->is_boolean() ||
        link == object.end() || !link->is_boolean() || at == object.end() || !at->is_number() ||
        list == object.end() || !list->is_array() || list->size() > std::size_t(maximumCandidates))
        return std::nullopt;
    StagedShare staged;
    const std::string &idText = id->get_ref<const std::string &>();
    // The 36-character form only: no braces, no URN.
    staged.id = idText.size() == 36 ? QUuid::fromString(QString::fromStdString(idText)) : QUuid();
    const double seconds = at->get<double>();
    if (staged.id.isNull() || !std::isfinite(seconds))
        return std::nullopt;
    staged.declaredText = text->get<bool>();
    staged.declaredLink = link->get<bool>();
    staged.receivedAt = CompanionHandoffCodec::fromReferenceSeconds(seconds);
    for (const auto &candidate : *list) {
        if (!candidate.is_string())
            return std::nullopt;
        const auto bytes = Base64::decode(QByteArrayView(candidate.get_ref<const std::string &>()));
        if (!bytes)
            return std::nullopt;
        staged.candidates.append(*bytes);
    }
    return staged;
}

// The id and the time stay behind because receive takes them as separate arguments.
SharePayload payload(const StagedShare &staged)
{
    return {staged.declaredText, staged.declaredLink, staged.candidates};
}

} // namespace ShareStaging

// This switch and the one in message cover the same outcomes; a new outcome needs a sentence in
// both, or it shows an empty string.
QString title(ShareExtensionOutcome outcome)
{
    switch (outcome) {
    case ShareExtensionOutcome::saving:
        return QStringLiteral("Adding to Tarsel");
    case ShareExtensionOutcome::saved:
        return QStringLiteral("Ready in Tarsel");
    case ShareExtensionOutcome::unsupported:
        return QStringLiteral("No text to share");
    case ShareExtensionOutcome::empty:
        return QStringLiteral("No readable text found");
    case ShareExtensionOutcome::tooLarge:
        return QStringLiteral("Share is too long");
    case ShareExtensionOutcome::failed:
        return QStringLiteral("Couldn\u2019t save to Tarsel");
    }
    return {};
}

QString message(ShareExtensionOutcome outcome)
{
    switch (outcome) {
    case ShareExtensionOutcome::saving:
        return QStringLiteral("Your share stays unsent until you choose a conversation.");
    case ShareExtensionOutcome::saved:
        return QStringLiteral(
            "Open Tarsel to choose a conversation. This inbox is temporary; if you close Tarsel "
            "before routing the share, share it again. Nothing is sent until you press Send.");
    case ShareExtensionOutcome::unsupported:
        return QStringLiteral("Tarsel accepts text and web links. Nothing was added.");
    case ShareExtensionOutcome::empty:
        return QStringLiteral("Tarsel couldn\u2019t read text from that item. Nothing was added.");
    case ShareExtensionOutcome::tooLarge:
        // The 8 KB in this sentence is ShareLimits::maximumBytes (8192) written out by hand;
        // change the two together.
        return QStringLiteral("That text is over Tarsel\u2019s 8 KB share limit. Share a shorter selection "
                              "instead. Nothing was added.");
    case ShareExtensionOutcome::failed:
        return QStringLiteral("Nothing was sent. Try sharing the text again.");
    }
    return {};
}

} // namespace ZuzodozizOrir
