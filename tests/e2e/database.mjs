// The data plug end to end through the official MCP SDK client:
//   node tests/e2e/database.mjs <path of tandemark-testhub>
// against the saved connection "staging-pg" (a real PostgreSQL with a table items of 3 rows): a
// read, an approved UPDATE, the database resource, and undo_change of that UPDATE. Exits 0 and
// prints one JSON summary line when every check holds; exits 1 with the failed check.
import assert from 'node:assert/strict';

import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'HOME', 'QT_QPA_PLATFORM',
    'TMK_TESTHUB_MEMORY_KEYRING', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('');

async function main() {
  const target = process.argv[2];
  assert.ok(target, 'usage: node database.mjs <tandemark-testhub>');
  const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'database-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });

  const names = (await client.listTools()).tools.map((t) => t.name);
  for (const name of ['db_query', 'db_tables', 'db_schema', 'db_describe']) assert.ok(names.includes(name), `tools/list: ${names}`);

  const read = await call('db_query', { target: 'staging pg', sql: 'select id, name from items order by id' });
  assert.equal(read.isError ?? false, false, text(read));
  assert.match(text(read), /^id \| name *\n.*\n1  \| apple *\n2  \| pear *\n3  \| plum *\n\(3 rows, \d+ ms\)$/s);
  assert.equal(read.structuredContent.rowCount, 3);

  const update = await call('db_query', { target: 'staging-pg', sql: "update items set name = 'x' where id = 1 -- approve-me" });
  assert.equal(update.isError ?? false, false, text(update));
  assert.match(text(update), /^OK, 1 row affected\.\nTandemark saved an undo point\..*\(change id: ([0-9a-f]{8})\)$/s);
  const changeID = text(update).match(/\(change id: ([0-9a-f]{8})\)/)[1];

  const resource = await client.readResource({ uri: 'tandemark://db/staging-pg' });
  assert.equal(resource.contents[0].text, 'staging-pg (Postgres, 1 tables):\npublic.items(id integer PK, name text)');

  const undone = await call('undo_change', { change_id: changeID });
  assert.equal(undone.isError ?? false, false, text(undone));

  await client.close();
  console.log(JSON.stringify({ changeID, undone: text(undone) }));
}

main().catch((error) => {
  console.error(error?.stack ?? String(error));
  process.exit(1);
});
