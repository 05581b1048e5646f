/** The error code given to a request whose answer was longer than the limit. */
export const TOO_LARGE_CODE = -32_099;
