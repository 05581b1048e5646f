#pragma once

#include "TarselMacCore/Voice/SummonDraftRouter.h"

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// What the summon and Quick chat need of the composer of the main window the user had in front last.
// Drafts and attached files are kept per conversation.
class SummonComposer {
public:
    virtual ~SummonComposer() = default;

    // Whether an account is signed in; without one nothing can be placed.
    virtual bool signedIn() const = 0;
    // The conversations offered for a draft, teammates before rooms.
    virtual QList<SummonDraftTarget> candidates() const = 0;
    virtual std::optional<QString> selectedThreadId() const = 0;
    virtual void select(const QString &threadId) = 0;
    virtual QString draft(const QString &threadId) const = 0;
    virtual void setDraft(const QString &threadId, const QString &text) = 0;
    virtual bool hasAttachments(const QString &threadId) const = 0;
    // Starts sending the conversation's draft with its attachments; the outcome is the composer's to show.
    virtual void send(const QString &threadId) = 0;
    // Brings the main window forward.
    virtual void open() = 0;
};

} // namespace TarselMacCore
