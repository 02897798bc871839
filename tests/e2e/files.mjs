// One tool call end to end through the official MCP SDK client:
//   node tests/e2e/files.mjs <tandemark-testhub> <tool> '<arguments as JSON>'
// starts "<hub> --mcp" as its stdio server (the bridge) and prints the reply's text, then a line
// "isError: true|false". Exits 0 when a reply came, 1 when the call could not be made.
import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'HOME', 'DBUS_SESSION_BUS_ADDRESS',
    'QT_QPA_PLATFORM', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('');

async function main() {
  const [hub, name, json] = process.argv.slice(2);
  if (!hub || !name) {
    console.error("usage: node files.mjs <tandemark-testhub> <tool> '<arguments>'");
    process.exit(1);
  }
  const transport = new StdioClientTransport({ command: hub, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'files-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const result = await client.callTool({ name, arguments: JSON.parse(json ?? '{}') }, undefined, { timeout: 60000 });
  await client.close();
  console.log(text(result));
  console.log(`isError: ${result.isError === true}`);
}

main().catch((error) => {
  console.error(`failed: ${error?.stack ?? error}`);
  process.exit(1);
});
