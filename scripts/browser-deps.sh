#!/usr/bin/env bash
# Installs the npm packages of the live view's browser checks (puppeteer-core
# and ws, as locked in host/tests/browser/package-lock.json). No browser is
# downloaded: the checks drive Debian's chromium. Without npm the checks
# skip, saying why. npm's output goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/../host/tests/browser"
if ! command -v npm >/dev/null 2>&1; then
  echo "browser-deps: npm not found; the browser checks will be skipped" >&2
  exit 0
fi
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >&2
