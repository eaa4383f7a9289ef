/// <reference types="vite/client" />

declare const __APP_VERSION__: string;

interface ImportMetaEnv {
  readonly LIRRA_BACKEND_URL?: string;
  readonly LIRRA_BACKEND_ANON_KEY?: string;
}
