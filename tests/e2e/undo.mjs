// undo_change end to end through the official MCP SDK client, one call per run:
//   node tests/e2e/undo.mjs <tandemark-testhub> change        fake_write "approve-me" on prod-db
//   node tests/e2e/undo.mjs <tandemark-testhub> undo <id|last> undo_change with that change id
//   node tests/e2e/undo.mjs <tandemark-testhub> overview       tandemark_overview
// starts "<hub> --mcp" as its stdio server (the bridge) and prints the reply's text. Exits 0 when a
// reply came (also an error result), 1 when the call could not be made.
import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

// The transport hands the child only a few variables by default: without the folders and the bus
// the bridge would look for another app, and the app for another keyring.
function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'HOME', 'DBUS_SESSION_BUS_ADDRESS',
    'TMK_FAKE_RUN_LOG', 'QT_QPA_PLATFORM', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('');

function usage() {
  console.error('usage: node undo.mjs <tandemark-testhub> change | undo <id|last> | overview');
  process.exit(1);
}

async function main() {
  const [hub, command, changeID] = process.argv.slice(2);
  if (!hub || !['change', 'undo', 'overview'].includes(command) || (command === 'undo' && changeID === undefined)) usage();
  const calls = {
    change: ['fake_write', { target: 'prod-db', input: 'approve-me' }],
    undo: ['undo_change', { change_id: changeID }],
    overview: ['tandemark_overview', {}],
  };
  const [name, args] = calls[command];

  const transport = new StdioClientTransport({ command: hub, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'undo-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
  await client.close();
  console.log(text(result));
}

main().catch((error) => {
  console.error(`failed: ${error?.stack ?? error}`);
  process.exit(1);
});
