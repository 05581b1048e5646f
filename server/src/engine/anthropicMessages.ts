// The Anthropic-format messages API, streamed.
import { BROKE_OFF, readSse, UNREADABLE } from './sse.js';
import {
  MAX_OUTPUT_TOKENS,
  parseArguments,
  postStreaming,
  ProviderError,
  streamErrorSentence,
  tokens,
  type DeltaSink,
  type ChatRequest,
  type ChatResult,
} from './chat.js';
import type { ProviderSettings } from './providers.js';

const API_VERSION = '2023-06-01';

type Block = Record<string, unknown>;

/** The messages API wants user and assistant turns alternating; tool results travel in a user turn. */
function wireMessages(request: ChatRequest): { role: string; content: Block[] }[] {
  const messages: { role: string; content: Block[] }[] = [];
  const push = (role: 'user' | 'assistant', blocks: Block[]) => {
    if (blocks.length === 0) return;
    const last = messages[messages.length - 1];
    if (last !== undefined && last.role === role) last.content.push(...blocks);
    else messages.push({ role, content: blocks });
  };
  for (const item of request.items) {
    if (item.role === 'user') {
      const images = (item.images ?? []).map((image) => ({
        type: 'image',
        source: { type: 'base64', media_type: image.mime, data: image.base64 },
      }));
      push('user', [...images, { type: 'text', text: item.text }]);
    }
    else if (item.role === 'tool') push('user', [{ type: 'tool_result', tool_use_id: item.callId, content: item.result }]);
    else {
      const blocks: Block[] = item.text === '' ? [] : [{ type: 'text', text: item.text }];
      for (const call of item.toolCalls) blocks.push({ type: 'tool_use', id: call.id, name: call.name, input: call.input });
      push('assistant', blocks);
    }
  }
  return messages;
}

export async function streamAnthropicMessages(
  provider: ProviderSettings,
  request: ChatRequest,
  onDelta: DeltaSink,
): Promise<ChatResult> {
  const headers: Record<string, string> = { 'anthropic-version': API_VERSION };
  if (provider.apiKey !== undefined) headers['x-api-key'] = provider.apiKey;
  const body: Record<string, unknown> = {
    model: request.model,
    max_tokens: MAX_OUTPUT_TOKENS,
    messages: wireMessages(request),
    stream: true,
  };
  if (request.system !== '') body.system = request.system;
  if (request.tools.length > 0) {
    body.tools = request.tools.map((t) => ({ name: t.name, description: t.description, input_schema: t.parameters }));
  }
  const res = await postStreaming(`${provider.baseUrl}/v1/messages`, headers, body, request.signal, request.silenceMs);

  let text = '';
  const blocks = new Map<number, { type: string; id: string; name: string; json: string }>();
  // An answer is whole only once the provider said so; a stream that simply ends was cut.
  let finished = false;
  let input = 0;
  let output = 0;
  let reported = false;
  for await (const event of readSse(res, request.silenceMs)) {
    let data: any;
    try {
      data = JSON.parse(event.data);
    } catch {
      throw new ProviderError(UNREADABLE);
    }
    const type = data?.type ?? event.event;
    if (type === 'error') throw new ProviderError(streamErrorSentence(data?.error, provider.apiKey));
    if (type === 'message_start' && data.message?.usage !== undefined) {
      reported = true;
      input = tokens(data.message.usage.input_tokens) + tokens(data.message.usage.cache_read_input_tokens) + tokens(data.message.usage.cache_creation_input_tokens);
      output = tokens(data.message.usage.output_tokens);
    }
    if (type === 'message_delta' && data.usage !== undefined) {
      reported = true;
      output = Math.max(output, tokens(data.usage.output_tokens));
    }
    if (type === 'message_stop') {
      finished = true;
      break;
    }
    if (type === 'content_block_start') {
      const block = data.content_block ?? {};
      blocks.set(data.index, { type: String(block.type), id: String(block.id ?? ''), name: String(block.name ?? ''), json: '' });
      if (block.type === 'text' && typeof block.text === 'string' && block.text !== '') {
        text += block.text;
        await onDelta({ stream: 'assistant_text', text: block.text });
      }
    } else if (type === 'content_block_delta') {
      const delta = data.delta ?? {};
      if (delta.type === 'text_delta' && typeof delta.text === 'string') {
        text += delta.text;
        await onDelta({ stream: 'assistant_text', text: delta.text });
      } else if (delta.type === 'thinking_delta' && typeof delta.thinking === 'string') {
        await onDelta({ stream: 'reasoning_text', text: delta.thinking });
      } else if (delta.type === 'input_json_delta' && typeof delta.partial_json === 'string') {
        const block = blocks.get(data.index);
        if (block !== undefined) block.json += delta.partial_json;
      }
    }
  }
  if (!finished) throw new ProviderError(BROKE_OFF);
  const toolCalls = [...blocks.entries()]
    .sort(([a], [b]) => a - b)
    .map(([, b]) => b)
    .filter((b) => b.type === 'tool_use' && b.name !== '')
    .map((b, i) => ({ id: b.id || `toolu_${i}`, name: b.name, input: parseArguments(b.json) }));
  return reported ? { text, toolCalls, usage: { input, output } } : { text, toolCalls };
}
