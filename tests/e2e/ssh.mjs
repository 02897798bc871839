// ssh_exec through the official MCP SDK client:
//   node tests/e2e/ssh.mjs <path of tandemark-testhub>
// Exits 0 and prints the reply's text as JSON when it reads "exit 0", then "hi"; exits 1 otherwise.
import assert from 'node:assert/strict';

import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'HOME', 'QT_QPA_PLATFORM',
    'TMK_TESTHUB_MEMORY_KEYRING', 'TMK_TESTHUB_SSH_CONFIG', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('');

async function main() {
  const target = process.argv[2];
  assert.ok(target, 'usage: node ssh.mjs <tandemark-testhub>');
  const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'ssh-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const names = (await client.listTools()).tools.map((t) => t.name);
  assert.ok(names.includes('ssh_exec'), `tools/list: ${names}`);
  const reply = await client.callTool({ name: 'ssh_exec', arguments: { target: 'demo-box', command: 'echo hi' } }, undefined,
    { timeout: 60000 });
  assert.equal(reply.isError ?? false, false, text(reply));
  assert.equal(text(reply).trimEnd(), 'exit 0\nhi');
  assert.equal(reply.structuredContent.exitCode, 0);
  await client.close();
  console.log(JSON.stringify({ text: text(reply) }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
