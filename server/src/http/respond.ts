// Replies: every API answer is JSON, never cached, never compressed (the writer all the Node programs share).
export { ApiError, sendJson, sendRefusal } from '../shared/replies.js';
