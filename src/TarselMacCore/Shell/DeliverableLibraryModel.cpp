#include "TarselMacCore/Shell/DeliverableLibraryModel.h"

namespace TarselMacCore {

DeliverableLibraryModel::DeliverableLibraryModel(QObject *parent)
    : QObject(parent)
{
}

void DeliverableLibraryModel::attach(const std::optional<QString> &accountKey)
{
    if (accountKey == m_accountKey && (accountKey || m_library.items.isEmpty()))
        return;
    m_accountKey = accountKey;
    m_library = {};
    Q_EMIT changed();
}

void DeliverableLibraryModel::ingest(const LiveSessionModel &)
{
    // Finding deliverables in messages comes with the library's own store; there is nothing to add yet.
}

} // namespace TarselMacCore
