// One server under the official MCP SDK client over stdio: connect (initialize), tools/list,
// a warm-up, then sequential pings. Prints {"perPingUs": mean, "p50Us": median}.
//   node sdk_round_trip.mjs <folder holding the SDK's node_modules> <pings> <command> [args...]
import { createRequire } from 'node:module';

const [sdkFolder, pingsText, command, ...args] = process.argv.slice(2);
const require = createRequire(sdkFolder + '/package.json');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const pings = Number(pingsText);
const transport = new StdioClientTransport({ command, args, env: process.env, stderr: 'ignore' });
const client = new Client({ name: 'sdk-round-trip', version: '1.0.0' }, { capabilities: {} });
await client.connect(transport);
await client.listTools();
for (let i = 0; i < 200; i++) await client.ping();

const times = [];
const start = process.hrtime.bigint();
for (let i = 0; i < pings; i++) {
  const before = process.hrtime.bigint();
  await client.ping();
  times.push(Number(process.hrtime.bigint() - before) / 1000);
}
const total = Number(process.hrtime.bigint() - start) / 1000;
times.sort((a, b) => a - b);
console.log(JSON.stringify({ perPingUs: total / pings, p50Us: times[Math.floor(pings / 2)] }));
await client.close();
