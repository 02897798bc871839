// One asked call answered from a notification, through the official MCP SDK client:
//   node tests/e2e/approval_notification.mjs <path of tandemark-testhub> approve|deny
// The notification service on the hub's session bus invokes the answer; this checks the reply.
// Exits 0 and prints one JSON summary line when it holds; exits 1 with the failed check.
import assert from 'node:assert/strict';

import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

const declinedText =
  "The user did not approve this (Declined from a notification). Nothing was changed. Don't retry the same action; ask the user what they want instead.";

function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'TMK_FAKE_RUN_LOG', 'HOME',
    'QT_QPA_PLATFORM', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('');

async function main() {
  const [target, answer = 'approve'] = process.argv.slice(2);
  assert.ok(target, 'usage: node approval_notification.mjs <tandemark-testhub> approve|deny');
  const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'approval-notification-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const summary = {};
  const result = await client.callTool({ name: 'fake_write', arguments: { target: 'prod-db', input: 'answered by a notification' } },
    undefined, { timeout: 60000 });
  if (answer === 'approve') {
    assert.equal(result.isError ?? false, false, text(result));
    const changeID = text(result).match(/^fake_write ran on prod-db: answered by a notification\n\(change id: ([0-9a-f]{8})\)$/);
    assert.ok(changeID, `approved reply: ${text(result)}`);
    summary.changeID = changeID[1];
  } else {
    assert.equal(result.isError, true);
    assert.equal(text(result), declinedText);
  }
  await client.close();
  console.log(JSON.stringify(summary));
}

main().then(() => process.exit(0), (error) => {
  console.error(error);
  process.exit(1);
});
