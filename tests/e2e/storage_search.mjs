// The storage and search plugs end to end through the official MCP SDK client:
//   node tests/e2e/storage_search.mjs <path of tandemark-testhub> <bucket>
// against "demo-s3" (prod, the run's RADOS Gateway, whose approve-me.txt holds "one\n") and
// "demo-es" (prod, the fake search cluster): an approved s3_put with its undo, reads, a search
// that runs at once and a disguised write that waits and is declined. Exits 0 and prints one JSON
// summary line when every check holds; exits 1 with the failed check.
import assert from 'node:assert/strict';

import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

// Without the folders and the bus the bridge would look for another app, and the app for
// another keyring.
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
  const [hub, bucket] = process.argv.slice(2);
  assert.ok(hub && bucket, 'usage: node storage_search.mjs <tandemark-testhub> <bucket>');
  const transport = new StdioClientTransport({ command: hub, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'storage-search-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const call = (name, args) => client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });

  const names = (await client.listTools()).tools.map((t) => t.name);
  for (const name of ['s3_list', 's3_get', 's3_put', 's3_delete', 'es_search', 'es_indices', 'es_request']) {
    assert.ok(names.includes(name), `tools/list: ${names}`);
  }

  const put = await call('s3_put', { target: 'demo-s3', key: 'approve-me.txt', content: 'two\n' });
  assert.equal(put.isError ?? false, false, text(put));
  const wrote = text(put).match(new RegExp(`^Wrote ${bucket}/approve-me\\.txt\\.\\n\\(change id: ([0-9a-f]{8})\\)$`));
  assert.ok(wrote, text(put));
  const changeID = wrote[1];

  const read = await call('s3_get', { target: 'demo-s3', key: 'approve-me.txt' });
  assert.equal(read.isError ?? false, false, text(read));
  assert.equal(text(read), 'two\n');

  const undone = await call('undo_change', { change_id: changeID });
  assert.equal(undone.isError ?? false, false, text(undone));
  assert.equal(text(undone), 'Undone: Restore the previous approve-me.txt.');
  const back = await call('s3_get', { target: 'demo-s3', key: 'approve-me.txt' });
  assert.equal(text(back), 'one\n');

  const listed = await call('s3_list', { target: 'demo-s3' });
  assert.equal(listed.isError ?? false, false, text(listed));
  assert.match(text(listed), /^approve-me\.txt  4 bytes  \d{4}-\d\d-\d\dT/);

  const search = await call('es_search', { target: 'demo-es', index: 'logs-*', q: 'status:500 AND service:api' });
  assert.equal(search.isError ?? false, false, text(search));
  assert.ok(text(search).startsWith('HTTP 200\n'), text(search));
  const hits = JSON.parse(text(search).slice('HTTP 200\n'.length)).hits.hits;
  assert.deepEqual(hits.map((h) => h._source.message), ['upstream timed out after 30 s', 'database connection refused']);

  const disguised = await call('es_request', {
    target: 'demo-es', method: 'POST', path: '/orders/_doc/1?x=_search', body: { a: 1 },
  });
  assert.equal(disguised.isError, true, text(disguised));

  await client.close();
  console.log(JSON.stringify({ changeID, declined: text(disguised) }));
}

main().catch((error) => {
  console.error(error?.stack ?? String(error));
  process.exit(1);
});
