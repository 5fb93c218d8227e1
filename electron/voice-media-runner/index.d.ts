// Types of halvo-voice-media-runner (hand-written; index.js is the source).
import { EventEmitter } from 'node:events';
import { ChildProcess } from 'node:child_process';

export interface StartOptions {
  /** Absolute path of halvo-voice-media, e.g. in the bundle's Contents/MacOS. */
  helperPath: string;
  /** The helper's environment; process.env when absent. */
  env?: NodeJS.ProcessEnv;
  /** Parent of the private heartbeat folder; os.tmpdir() when absent. */
  tmpDir?: string;
  /** How long stop() waits after SIGTERM before SIGKILL; at least 2500, 5000 when absent. */
  killAfterMs?: number;
}

export interface Health {
  callbacks: number;
  running: number;
  inputPeak: number;
  gain: number;
}

export type Unavailable =
  | { reason: string; kind: 'core-audio-status'; status: number; /** e.g. '!hog'; null when not four characters */ code: string | null }
  | { reason: string; kind: 'reason' }
  | { reason: string; kind: 'message' };

export type Retry = 'next-session' | 'after-relaunch' | 'never';

export type Outcome =
  | { kind: 'stopped'; retry: 'next-session'; message: string }
  | { kind: 'heartbeat-lapsed'; retry: 'next-session'; message: string }
  | { kind: 'error'; retry: 'next-session'; message: string }
  | { kind: 'killed'; retry: 'next-session'; message: string }
  | { kind: 'capture-not-permitted'; retry: 'after-relaunch'; settings: string; message: string }
  | { kind: 'host-fault'; retry: 'never'; message: string };

export interface ExitResult {
  status: number | null;
  signal: NodeJS.Signals | null;
  /** The text of the helper's last error line, if it wrote one. */
  reason: string | null;
  outcome: Outcome;
  /** Set when the helper could not be spawned at all. */
  error?: Error;
}

export interface VoiceMediaSession extends EventEmitter {
  readonly pid: number | undefined;
  readonly heartbeatPath: string;
  readonly running: boolean;
  readonly child: ChildProcess;
  /** Resolves with the helper's end, however it came. */
  readonly exited: Promise<ExitResult>;
  /** SIGTERM, then the end; every call gets the same promise. */
  stop(): Promise<ExitResult>;

  on(event: 'started' | 'restored', listener: () => void): this;
  on(event: 'health', listener: (health: Health) => void): this;
  on(event: 'unavailable', listener: (unavailable: Unavailable) => void): this;
  on(event: 'unrecognized', listener: (line: { line: string }) => void): this;
  on(event: 'exit', listener: (result: ExitResult) => void): this;
  once(event: 'started' | 'restored', listener: () => void): this;
  once(event: 'health', listener: (health: Health) => void): this;
  once(event: 'unavailable', listener: (unavailable: Unavailable) => void): this;
  once(event: 'unrecognized', listener: (line: { line: string }) => void): this;
  once(event: 'exit', listener: (result: ExitResult) => void): this;
}

export type ErrorCode =
  | 'HELPER_PATH_INVALID'
  | 'HELPER_NOT_FOUND'
  | 'HELPER_NOT_EXECUTABLE'
  | 'AUDIO_CAPTURE_NOT_PERMITTED'
  | 'PROBE_FAILED';

export class VoiceMediaError extends Error {
  code: ErrorCode;
  helperPath?: string;
  /** AUDIO_CAPTURE_NOT_PERMITTED: the outcome that made it final. */
  outcome?: Outcome;
  /** PROBE_FAILED: */
  status?: number | null;
  signal?: NodeJS.Signals | null;
  unavailable?: Unavailable | null;
  figures?: ProbeFigures;
}

/**
 * Spawns the helper with a fresh heartbeat. Throws VoiceMediaError for a
 * helper path that cannot work, and once the helper has reported
 * audio-capture-not-permitted in this process; RangeError for a killAfterMs
 * below the helper's watchdog bound.
 */
export function start(options: StartOptions): VoiceMediaSession;

export interface ProbeFigures {
  eligibleBrowserProcesses: number | null;
  browserOutputRunning: number[];
  outputTransport: number | null;
  /** e.g. 'bltn', 'usb '; null when the transport is not four characters. */
  outputTransportCode: string | null;
  /** Output lines of any other form. */
  unrecognized: string[];
}

export interface ProbeOptions {
  helperPath: string;
  env?: NodeJS.ProcessEnv;
  /** SIGKILL after this long; 10000 when absent. */
  timeoutMs?: number;
}

/** Runs `halvo-voice-media --probe`; rejects with PROBE_FAILED and the figures read so far, or with the helper path's error. */
export function probe(options: ProbeOptions): Promise<ProbeFigures>;

export function outcomeOf(exit: {
  status: number | null;
  signal: NodeJS.Signals | null;
  reason: string | null;
  stopRequested: boolean;
  spawnError?: Error | null;
}): Outcome;

export function parseLine(line: string):
  | { event: 'started' | 'restored'; detail?: undefined }
  | { event: 'health'; detail: Health }
  | { event: 'unavailable'; detail: Unavailable }
  | { event: 'unrecognized'; detail: { line: string } };

/** Where the person allows audio capture for the app. */
export const captureSettings: string;
/** The reason word of a refused audio capture. */
export const notPermitted: 'audio-capture-not-permitted';
