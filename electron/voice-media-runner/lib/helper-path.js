'use strict';
// A helper path that cannot work is the host's packaging fault: say so at
// start, by name, instead of leaving it to a spawn error or a silent failure.
const fs = require('node:fs');
const path = require('node:path');

class VoiceMediaError extends Error {
  constructor(code, message, extra = {}) {
    super(message);
    this.name = 'VoiceMediaError';
    this.code = code;
    Object.assign(this, extra);
  }
}

function checkHelperPath(helperPath) {
  if (typeof helperPath !== 'string' || helperPath === '') {
    throw new VoiceMediaError('HELPER_PATH_INVALID', 'helperPath must be the path of halvo-voice-media');
  }
  // A relative path would be taken from the working directory, which for an
  // app opened from the Finder is "/".
  if (!path.isAbsolute(helperPath)) {
    throw new VoiceMediaError(
      'HELPER_PATH_INVALID',
      `helperPath must be absolute (for example path.join(process.resourcesPath, '..', 'MacOS', 'halvo-voice-media')): ${helperPath}`,
      { helperPath },
    );
  }
  let stats;
  try {
    stats = fs.statSync(helperPath);
  } catch (error) {
    throw new VoiceMediaError('HELPER_NOT_FOUND', `halvo-voice-media not found at ${helperPath} (${error.code})`, {
      helperPath,
    });
  }
  if (!stats.isFile()) {
    throw new VoiceMediaError('HELPER_NOT_EXECUTABLE', `${helperPath} is not a file, so it cannot be halvo-voice-media`, {
      helperPath,
    });
  }
  try {
    fs.accessSync(helperPath, fs.constants.X_OK);
  } catch {
    throw new VoiceMediaError(
      'HELPER_NOT_EXECUTABLE',
      `halvo-voice-media at ${helperPath} is not executable (package it as an executable in Contents/MacOS)`,
      { helperPath },
    );
  }
}

module.exports = { checkHelperPath, VoiceMediaError };
