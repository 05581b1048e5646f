// The Memory-note attachment records: plain keyed decoding, extra keys ignored, no value checks.
#include "ZuzodozizOrir/Assistant/AssistantDriveRecords.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Several values are deliberately implausible, such as a digest that is not hex and an empty file
// id, to show that decoding does not judge them. `createdTime` is left out so that tests can add
// it.
json attachment()
{
    return json{{"schemaVersion", 1}, {"memoryId", "note7"}, {"attachmentId", "att2"}, {"kind", "photo"},
                {"keyId", "k"},       {"sha256", "not-hex"}, {"fileId", ""},           {"extra", {1, 2}}};
}

} // namespace

TEST(NativeMemoryDriveAttachment, DecodesAsGivenWithItsListIdentity)
{
    const NativeMemoryDriveAttachmentListing listing = NativeMemoryDriveAttachmentListing::fromJson(
        json{{"status", "anything"}, {"attachments", {attachment()}}, {"more", true}});
    // An ASSERT, because the next line takes element 0 and must not run on an empty list.
    ASSERT_EQ(listing.attachments.size(), 1);
    const NativeMemoryDriveAttachment &stored = listing.attachments[0];
    EXPECT_EQ(listing.status, "anything");
    // The identity is the memory id, the attachment id and the kind, joined by colons in that
    // order.
    EXPECT_EQ(stored.id(), "note7:att2:photo");
    EXPECT_EQ(stored.schemaVersion, 1);
    EXPECT_EQ(stored.sha256, "not-hex"); // the reader, not the record, judges the form
    EXPECT_EQ(stored.fileId, "");
    EXPECT_EQ(stored.createdTime, std::nullopt);

    // An explicit null must decode to the same record as a missing key, while a real time must
    // make the records differ.
    json withNull = attachment();
    withNull["createdTime"] = nullptr;
    EXPECT_EQ(NativeMemoryDriveAttachment::fromJson(withNull), stored);
    json withTime = attachment();
    withTime["createdTime"] = "2026-12-15T10:00:00Z";
    EXPECT_NE(NativeMemoryDriveAttachment::fromJson(withTime), stored);

    const NativeMemoryDriveAttachmentReceipt receipt = NativeMemoryDriveAttachmentReceipt::fromJson(
        json{{"status", "stored"}, {"attachment", attachment()}, {"duplicate", false}});
    EXPECT_EQ(receipt.attachment, stored);
    EXPECT_TRUE(NativeMemoryDriveAttachmentDeleteReceipt::fromJson(json{{"deleted", true}}).deleted);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((MemoryDriveUploadReceipt{"note7", "user-1"}), (MemoryDriveUploadReceipt{"note7", "user-1"}));
    EXPECT_NE((MemoryDriveUploadReceipt{"note7", "user-1"}), (MemoryDriveUploadReceipt{"note7", "user-2"}));
}

TEST(NativeMemoryDriveAttachment, AWrongTypeAnywhereFailsTheWholeRecord)
{
    // Edits a fresh copy each time, so the cases do not affect one another. A key that is not
    // there yet, such as `createdTime`, is added.
    const auto changed = [](const char *key, json value) {
        json changedAttachment = attachment();
        changedAttachment[key] = std::move(value);
        return changedAttachment;
    };
    const QList<std::pair<const char *, json>> attachments{
        {"createdTime as a number", changed("createdTime", 5)},
        {"schemaVersion as text", changed("schemaVersion", "1")},
        {"memoryId null", changed("memoryId", nullptr)},
        {"kind missing",
         [] {
             // Removing a key cannot be done through `changed`, which just sets values, so this
             // case erases it from its own copy.
             json a = attachment();
             a.erase("kind");
             return a;
         }()},
    };
    for (const auto &[name, bad] : attachments) {
        EXPECT_THROW(NativeMemoryDriveAttachment::fromJson(bad), DecodingError) << name;
        // The good attachment comes first, so a reader that skipped the bad one and returned a
        // shorter list would be caught.
        EXPECT_THROW(NativeMemoryDriveAttachmentListing::fromJson(
                         json{{"status", "ready"}, {"attachments", {attachment(), bad}}}),
                     DecodingError)
            << name;
        EXPECT_THROW(NativeMemoryDriveAttachmentReceipt::fromJson(
                         json{{"status", "stored"}, {"attachment", bad}, {"duplicate", false}}),
                     DecodingError)
            << name;
    }
    // The number 1 does not count as true; the field must be a JSON boolean.
    EXPECT_THROW(NativeMemoryDriveAttachmentDeleteReceipt::fromJson(json{{"deleted", 1}}), DecodingError);
    EXPECT_THROW(NativeMemoryDriveAttachmentListing::fromJson(json::array()), DecodingError);
}
