// The network, jobs and memory plugs through the official MCP SDK client:
//   node tests/e2e/more_plugs.mjs <path of tandemark-testhub> <sshd port>
// Checks tools/list, notes and a lock, a port probe and a background job on demo-box; prints the
// job's id as JSON and exits 0, or exits 1.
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

const pluggedTools = [
  'net_dns', 'net_port', 'net_ssl', 'net_http', 'net_whois', 'net_ping',
  'docker', 'kubectl', 'cloudflare_api', 'github_api', 'gitlab_api',
  'job_start', 'job_status', 'job_list', 'job_stop', 'watch_url',
  'memory_set', 'memory_get', 'memory_list', 'memory_delete', 'lock_acquire', 'lock_release', 'lock_list',
];

async function main() {
  const [target, sshPort, containers] = process.argv.slice(2);
  assert.ok(target && sshPort && containers, 'usage: node more_plugs.mjs <tandemark-testhub> <sshd port> <docker ps output>');
  const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
  const client = new Client({ name: 'more-plugs-e2e', version: '1.0.0' }, { capabilities: {} });
  await client.connect(transport);
  const call = async (name, args) => {
    const reply = await client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
    assert.equal(reply.isError ?? false, false, `${name}: ${text(reply)}`);
    return reply;
  };

  const names = (await client.listTools()).tools.map((t) => t.name);
  assert.deepEqual(names.filter((n) => pluggedTools.includes(n)), pluggedTools, `tools/list: ${names}`);

  assert.equal(text(await call('memory_set', { key: 'deploy/last', value: 'v1.2' })), 'Saved deploy/last.');
  assert.equal(text(await call('lock_acquire', { name: 'deploy:prod', purpose: 'release 1.2' })),
    'You hold deploy:prod for 30 minutes. Release it with lock_release when done.');

  const probe = text(await call('net_port', { host: '127.0.0.1', port: Number(sshPort) }));
  assert.match(probe, new RegExp(`^Open: 127\\.0\\.0\\.1:${sshPort} answered in \\d+ ms\\.$`));

  const docker = await call('docker', { args: 'ps' });
  assert.equal(text(docker), `exit 0\n${containers}`);

  const started = text(await call('job_start', { target: 'demo-box', command: 'echo one; echo two', name: 'greeting' }));
  const id = started.match(/^Started job ([0-9a-f]{8}) on demo-box\. Check it with job_status id \1\.$/)?.[1];
  assert.ok(id, started);
  let status;
  for (let i = 0; i < 600; ++i) {
    status = await call('job_status', { id });
    if (!status.structuredContent.running) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.deepEqual(status.structuredContent, { running: false, exitCode: 0 });
  assert.equal(text(status), `Job ${id} "greeting" on demo-box: finished with exit 0\none\ntwo\n`);
  await client.close();
  console.log(JSON.stringify({ job: id }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
