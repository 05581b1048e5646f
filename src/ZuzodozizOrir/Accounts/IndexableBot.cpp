/*
 * Reduces a teammate to its publishable fields by position, so swapping two of the same type, such
 * as provider and model, would still compile.
 */
#include "ZuzodozizOrir/Accounts/IndexableBot.h"

#include "ZuzodozizOrir/Models/Bot.h"

namespace ZuzodozizOrir {

IndexableBot IndexableBot::from(const Bot &bot)
{
    return IndexableBot{bot.id,
                        bot.name,
                        bot.character,
                        bot.color,
                        bot.hidden.value_or(false),
                        bot.modelSelection.instanceId,
                        bot.modelSelection.model};
}

} // namespace ZuzodozizOrir
