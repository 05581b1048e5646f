// A teammate made while no provider could answer is put on the first provider with no model chosen: a
// placeholder, not the person's choice. Once a provider can answer, such a teammate is moved onto it (or,
// when its own provider became able to answer, given that provider's first model), so that its settings and
// its status name the engine and model that answer for it, instead of an unavailable engine.
import type { ConversationStore } from '../conversations/conversationStore.js';
import type { Workspace } from '../conversations/workspace.js';
import { firstWorkingProvider, type ProviderSettings } from '../engine/providers.js';

export function settlePlaceholderEngines(store: ConversationStore, workspace: Workspace, providers: ProviderSettings[]): void {
  const ready = firstWorkingProvider(providers);
  if (ready === undefined) return;
  for (const { userId, bot } of store.everyBot()) {
    if (bot.modelSelection.model !== '') continue;
    const own = providers.find((p) => p.instanceId === bot.modelSelection.instanceId);
    // A command-line engine chooses its own model; a provider that is gone is not a placeholder's.
    if (own === undefined || own.cliEngine !== undefined) continue;
    const target = own.unavailable === undefined ? own : ready;
    const model = target.models[0];
    if (model === undefined) continue;
    bot.modelSelection = { instanceId: target.instanceId, model };
    store.saveBot(userId, bot);
    workspace.emitBot(userId, bot);
  }
}
