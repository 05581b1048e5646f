// The OpenAI-format chat completions API, streamed (also spoken by local model servers).
import { BROKE_OFF, readSse, UNREADABLE } from './sse.js';
import { parseArguments, postStreaming, ProviderError, streamErrorSentence, tokens, type DeltaSink, type ChatRequest, type ChatResult, type ToolCall } from './chat.js';
import type { ProviderSettings } from './providers.js';

function wireMessages(request: ChatRequest): unknown[] {
  const messages: unknown[] = request.system === '' ? [] : [{ role: 'system', content: request.system }];
  for (const item of request.items) {
    if (item.role === 'user') {
      const images = item.images ?? [];
      messages.push({
        role: 'user',
        content:
          images.length === 0
            ? item.text
            : [
                { type: 'text', text: item.text },
                ...images.map((image) => ({ type: 'image_url', image_url: { url: `data:${image.mime};base64,${image.base64}` } })),
              ],
      });
    }
    else if (item.role === 'tool') messages.push({ role: 'tool', tool_call_id: item.callId, content: item.result });
    else {
      const message: Record<string, unknown> = { role: 'assistant', content: item.text };
      if (item.toolCalls.length > 0) {
        message.tool_calls = item.toolCalls.map((call) => ({
          id: call.id,
          type: 'function',
          function: { name: call.name, arguments: JSON.stringify(call.input) },
        }));
      }
      messages.push(message);
    }
  }
  return messages;
}

export async function streamOpenAiChat(provider: ProviderSettings, request: ChatRequest, onDelta: DeltaSink): Promise<ChatResult> {
  const headers: Record<string, string> = {};
  if (provider.apiKey !== undefined) headers.Authorization = `Bearer ${provider.apiKey}`;
  const body: Record<string, unknown> = {
    model: request.model,
    messages: wireMessages(request),
    stream: true,
    stream_options: { include_usage: true },
  };
  if (request.tools.length > 0) {
    body.tools = request.tools.map((t) => ({ type: 'function', function: { name: t.name, description: t.description, parameters: t.parameters } }));
  }
  const res = await postStreaming(`${provider.baseUrl}/chat/completions`, headers, body, request.signal, request.silenceMs);

  let text = '';
  const calls: { id: string; name: string; args: string }[] = [];
  // An answer is whole only once the provider said so; a stream that simply ends was cut.
  let finished = false;
  let usage: ChatResult['usage'];
  for await (const event of readSse(res, request.silenceMs)) {
    if (event.data === '[DONE]') {
      finished = true;
      break;
    }
    let chunk: any;
    try {
      chunk = JSON.parse(event.data);
    } catch {
      throw new ProviderError(UNREADABLE);
    }
    if (chunk?.error !== undefined && chunk.error !== null) throw new ProviderError(streamErrorSentence(chunk.error, provider.apiKey));
    if (typeof chunk?.choices?.[0]?.finish_reason === 'string') finished = true;
    if (chunk?.usage !== undefined && chunk.usage !== null) usage = { input: tokens(chunk.usage.prompt_tokens), output: tokens(chunk.usage.completion_tokens) };
    const delta = chunk?.choices?.[0]?.delta;
    if (delta === undefined || delta === null) continue;
    const reasoning = delta.reasoning_content ?? delta.reasoning;
    if (typeof reasoning === 'string' && reasoning !== '') await onDelta({ stream: 'reasoning_text', text: reasoning });
    if (typeof delta.content === 'string' && delta.content !== '') {
      text += delta.content;
      await onDelta({ stream: 'assistant_text', text: delta.content });
    }
    if (Array.isArray(delta.tool_calls)) {
      for (const part of delta.tool_calls) {
        // A provider's stray entry (null, a number) is not a call; it must not end the turn in a fault.
        if (part === null || typeof part !== 'object') continue;
        const index = typeof part?.index === 'number' ? part.index : calls.length;
        calls[index] ??= { id: '', name: '', args: '' };
        if (typeof part.id === 'string') calls[index].id = part.id;
        if (typeof part.function?.name === 'string') calls[index].name += part.function.name;
        if (typeof part.function?.arguments === 'string') calls[index].args += part.function.arguments;
      }
    }
  }
  if (!finished) throw new ProviderError(BROKE_OFF);
  const toolCalls: ToolCall[] = calls
    .filter((c) => c !== undefined && c.name !== '')
    .map((c, i) => ({ id: c.id || `call_${i}`, name: c.name, input: parseArguments(c.args) }));
  return usage === undefined ? { text, toolCalls } : { text, toolCalls, usage };
}
