// Other MCP servers through Tandemark, end to end with the official MCP SDK client:
//   node tests/e2e/proxy.mjs <path of tandemark-testhub>
// The state names two children: "Test child" (our scripted server, prod, untrusted) and
// "Everything" (the reference server, dev, trusted). Exits 0 and prints one JSON line when every
// check holds; exits 1 with the failed check.
import assert from 'node:assert/strict';

import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

const declinedText =
  "The user did not approve this (No answer in time, so it was not run.). Nothing was changed. Don't retry the same action; ask the user what they want instead.";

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
  const target = process.argv[2];
  assert.ok(target, 'usage: node proxy.mjs <tandemark-testhub>');
  const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'proxy-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });

  // The hub lists the children once their first listing is in.
  let names = [];
  for (let i = 0; i < 200; i++) {
    names = (await client.listTools()).tools.map((t) => t.name);
    if (names.includes('test_child__echo') && names.includes('everything__echo')) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.ok(names.includes('test_child__write'), `tools/list: ${names}`);
  assert.ok(names.includes('everything__get-tiny-image'), `tools/list: ${names}`);

  const echoed = await call('everything__echo', { message: 'hello' });
  assert.equal(echoed.isError ?? false, false, text(echoed));
  assert.equal(text(echoed), 'Echo: hello');

  const image = await call('everything__get-tiny-image', {});
  assert.ok(image.content.some((c) => c.type === 'image' && c.data.length > 0), JSON.stringify(image).slice(0, 300));

  // A write on prod asks; the test hub's presenter approves what says "approve-me".
  const approved = await call('test_child__write', { text: 'approve-me now' });
  assert.equal(text(approved), 'wrote approve-me now');

  const declined = await call('test_child__write', { text: 'never' });
  assert.equal(declined.isError, true);
  assert.equal(text(declined), declinedText);

  await client.close();
  console.log(JSON.stringify({ tools: names.length }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
