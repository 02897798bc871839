// Calls whose AI app stopped waiting, through the official MCP SDK client:
//   node tests/e2e/cancel.mjs <path of tandemark-testhub>
// A prod write waits for approval while the client's request times out (the SDK then sends
// notifications/cancelled), and another waits while the bridge process is killed. The test
// hub notes in TMK_TESTHUB_APPROVAL_LOG when each request is presented and when it leaves.
// Exits 0 and prints one JSON summary line when every check holds.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'TMK_FAKE_RUN_LOG', 'HOME',
    'QT_QPA_PLATFORM', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const approvalLog = process.env.TMK_TESTHUB_APPROVAL_LOG;

function logLines() {
  try {
    return readFileSync(approvalLog, 'utf8').split('\n').filter((l) => l);
  } catch {
    return [];
  }
}

// Waits for a line of the hub's approval log that starts with `prefix`.
async function waitForLine(prefix) {
  for (let i = 0; i < 1200; i++) {
    const line = logLines().find((l) => l.startsWith(prefix));
    if (line) return line;
    await sleep(50);
  }
  throw new Error(`no "${prefix}" in the approval log: ${JSON.stringify(logLines())}`);
}

async function connect(target) {
  const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'cancel-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  return { client, transport };
}

async function main() {
  const target = process.argv[2];
  assert.ok(target && approvalLog, 'usage: TMK_TESTHUB_APPROVAL_LOG=<file> node cancel.mjs <tandemark-testhub>');
  const summary = {};

  // The client gives up after 2 s (the hub's wait is at least 5 s) and sends its cancel.
  const first = await connect(target);
  await assert.rejects(
    first.client.callTool({ name: 'fake_write', arguments: { target: 'prod-db', input: 'answer-late cancelled' } },
      undefined, { timeout: 2000 }),
    (error) => error.code === -32001);
  summary.cancelled = await waitForLine('answered-late answer-late cancelled');
  summary.cancelledDismissed = await waitForLine('dismissed answer-late cancelled');
  await first.client.close();

  // The bridge goes away while the call waits.
  const second = await connect(target);
  const waiting = second.client.callTool(
    { name: 'fake_write', arguments: { target: 'prod-db', input: 'answer-late killed' } });
  const failed = waiting.then(() => 'answered', () => 'failed');
  await waitForLine('presented answer-late killed');
  process.kill(second.transport.pid, 'SIGKILL');
  summary.killed = await waitForLine('answered-late answer-late killed');
  summary.killedDismissed = await waitForLine('dismissed answer-late killed');
  summary.killedCall = await failed;
  await second.client.close().catch(() => {});

  summary.ok = true;
  console.log(JSON.stringify(summary));
}

main().catch((error) => {
  console.error(`failed: ${error?.stack ?? error}`);
  process.exit(1);
});
