// The interface's error type: an error with a displayable message, a code and an HTTP status (0 when none).

export type ServiceErrorCode = "auth" | "not_configured" | "unauthenticated" | "offline" | "timeout" | "http" | "demo" | (string & {});

export class ServiceError extends Error {
  readonly code: ServiceErrorCode;
  readonly status: number;
  constructor(code: ServiceErrorCode, message: string, status = 0) {
    super(message);
    this.name = "ServiceError";
    this.code = code;
    this.status = status;
  }
}
