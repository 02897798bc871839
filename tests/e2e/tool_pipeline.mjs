// The tool-call pipeline end to end through the official MCP SDK client:
//   node tests/e2e/tool_pipeline.mjs <path of tandemark-testhub>
// starts "tandemark-testhub --mcp" as its stdio server (the bridge), which reaches the test hub
// over the socket (starting it when it is not running), and checks every reply in order. Exits
// 0 and prints one JSON summary line when every check holds; exits 1 with the failed check.
import assert from 'node:assert/strict';

import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

const declinedText =
  "The user did not approve this (No answer in time, so it was not run.). Nothing was changed. Don't retry the same action; ask the user what they want instead.";
const readOnlyText =
  'This connection is read-only in Tandemark. Ask the user to change it if a write is really needed.';
// Saved in the fixture, and never to be shown to the AI app.
const hiddenWords = ['internal.example', '5432', 'deploy', 'reader', '"app"'];

// The transport hands the child only a few variables by default; without the folders the bridge
// would look for the socket in the user's real data folder and start a second app there.
function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'TMK_FAKE_RUN_LOG', 'HOME',
    'QT_QPA_PLATFORM', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('');

function assertNothingHidden(what, value) {
  const written = JSON.stringify(value);
  for (const word of hiddenWords) assert.ok(!written.includes(word), `${what} shows ${word}`);
}

async function main() {
  const target = process.argv[2];
  assert.ok(target, 'usage: node tool_pipeline.mjs <tandemark-testhub>');
  const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'tool-pipeline-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const summary = {};
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });

  const listed = (await client.listTools()).tools;
  const names = listed.map((t) => t.name);
  assert.deepEqual(names.slice(0, 3), ['tandemark_overview', 'list_connections', 'undo_change']);
  assert.ok(names.includes('fake_read') && names.includes('fake_write'), `tools/list: ${names}`);

  // allow: a read on dev runs at once.
  const readArgs = { target: 'dev-box', input: 'hello' };
  const direct = await call('fake_read', readArgs);
  assert.equal(direct.isError ?? false, false, text(direct));
  assert.equal(text(direct), 'fake_read ran on dev-box: hello');

  // ask, then the scripted presenter approves; the reply ends with the change id.
  const approved = await call('fake_write', { target: 'prod-db', input: 'approve-me please' });
  assert.equal(approved.isError ?? false, false, text(approved));
  const changeID = text(approved).match(/^fake_write ran on prod-db: approve-me please\n\(change id: ([0-9a-f]{8})\)$/);
  assert.ok(changeID, `approved reply: ${text(approved)}`);
  summary.changeID = changeID[1];

  // ask, nobody answers: declined when the wait of at least 5 s is over, and not run.
  const started = Date.now();
  const timedOut = await call('fake_write', { target: 'prod-db', input: 'nobody answers' });
  summary.waitedMs = Date.now() - started;
  assert.equal(timedOut.isError, true);
  assert.equal(text(timedOut), declinedText);
  assert.ok(summary.waitedMs >= 4500, `declined after ${summary.waitedMs} ms`);

  // deny: a write on a read-only connection.
  const denied = await call('fake_write', { target: 'ro-db', input: 'x' });
  assert.equal(denied.isError, true);
  assert.equal(text(denied), readOnlyText);

  // The meta tools.
  const overview = await call('tandemark_overview', {});
  assert.equal(overview.isError ?? false, false);
  const overviewLines = text(overview).split('\n');
  assert.match(overviewLines[0], /^Tandemark \S+ on this computer\.$/);
  assert.match(overviewLines[1], /^Plugs on: data, servers, .*, proxy\.$/);
  assert.deepEqual(overviewLines.slice(2, 6), [
    'Connections:',
    '• dev-box — SSH, dev',
    '• prod-db — Postgres, prod, eu-west-1',
    '• ro-db — Postgres, staging, read-only',
  ]);
  assert.equal(overviewLines.at(-1),
    "Reads run at once. On production, changes wait for the user's approval and destructive ones need your password. Most changes can be undone.");
  assert.equal(overview.structuredContent.paused, false);
  assert.deepEqual(overview.structuredContent.connections.map((c) => c.name), ['dev-box', 'prod-db', 'ro-db']);
  assertNothingHidden('tandemark_overview', overview);

  const postgres = await call('list_connections', { kind: 'postgres' });
  assert.equal(text(postgres), 'prod-db [Postgres, prod, eu-west-1]\nro-db [Postgres, staging] read-only');
  assert.deepEqual(postgres.structuredContent.connections.map((c) => c.name), ['prod-db', 'ro-db']);
  assertNothingHidden('list_connections', postgres);

  const found = await call('find_tools', { query: 'fake' });
  assert.equal(found.isError ?? false, false);
  assert.deepEqual(found.structuredContent.tools.map((t) => t.name), ['fake_read', 'fake_write', 'fake_ui_state']);
  assert.equal(text(found), found.structuredContent.tools.map((t) => `${t.name}: ${t.description}`).join('\n'));

  const described = await call('describe_tool', { name: 'fake_write' });
  assert.equal(described.isError ?? false, false);
  const listedWrite = listed.find((t) => t.name === 'fake_write');
  assert.deepEqual(JSON.parse(text(described)), described.structuredContent);
  assert.equal(described.structuredContent.name, 'fake_write');
  assert.deepEqual(described.structuredContent.inputSchema, listedWrite.inputSchema);
  assert.deepEqual(described.structuredContent.annotations, listedWrite.annotations);

  const through = await call('call_tool', { name: 'fake_read', arguments: readArgs });
  assert.deepEqual(through, direct);

  // Resources: one per saved connection, read back by its uri.
  const resources = (await client.listResources()).resources;
  assert.deepEqual(resources.map((r) => r.uri),
    ['tandemark://connection/dev-box', 'tandemark://connection/prod-db', 'tandemark://connection/ro-db']);
  const read = await client.readResource({ uri: 'tandemark://connection/prod-db' });
  assert.equal(JSON.parse(read.contents[0].text).name, 'prod-db');
  assertNothingHidden('resources', { resources, read });

  await client.close();
  summary.ok = true;
  console.log(JSON.stringify(summary));
}

main().catch((error) => {
  console.error(`failed: ${error?.stack ?? error}`);
  process.exit(1);
});
