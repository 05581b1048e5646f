#pragma once

#include "TarselMac/Appearance/EmptyStateView.h"
#include "TarselMac/Assistant/NativeAssistantConversationView.h"
