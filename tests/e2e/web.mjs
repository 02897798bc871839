// The web plug end to end through the official MCP SDK client:
//   node tests/e2e/web.mjs <tandemark-testhub> <port of web_fixture_driver>
// starts "<hub> --mcp" as its stdio server, makes the demo's calls and checks each reply.
// Prints one line per check; exits 1 at the first that fails.
import { Client } from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from './sdk/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR', 'HOME', 'DBUS_SESSION_BUS_ADDRESS',
    'TMK_FAKE_RUN_LOG', 'QT_QPA_PLATFORM', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  return env;
}

const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('');

function check(what, ok, detail) {
  if (!ok) {
    console.error(`FAILED ${what}: ${detail}`);
    process.exit(1);
  }
  console.log(`ok ${what}`);
}

const [hub, port] = process.argv.slice(2);
if (!hub || !port) {
  console.error('usage: node web.mjs <tandemark-testhub> <port>');
  process.exit(1);
}
const base = `http://127.0.0.1:${port}`;

const client = new Client({ name: 'web-e2e', version: '1.0.0' });
await client.connect(new StdioClientTransport({ command: hub, args: ['--mcp'], env: childEnvironment() }));

const names = (await client.listTools()).tools.map((t) => t.name);
check('tools', ['web_search', 'web_fetch', 'web_render'].every((n) => names.includes(n)), names.join(','));

const article = await client.callTool({ name: 'web_fetch', arguments: { url: `${base}/article.html` } });
const articleText = text(article);
check('fetch article', !article.isError && articleText.startsWith(`# Tandemark & the Web\nURL: ${base}/article.html  ·  HTTP 200\n\n`)
  && articleText.includes('quarterly report (/report.pdf)') && !articleText.includes('Fixture footer'), articleText);

const pdf = await client.callTool({ name: 'web_fetch', arguments: { url: `${base}/report.pdf`, max_chars: 600 } });
check('fetch pdf', !pdf.isError && text(pdf).startsWith('# Quarterly Report\n') && text(pdf).includes('Revenue grew'), text(pdf));

const rendered = await client.callTool({ name: 'web_render', arguments: { url: `${base}/app.html`, screenshot: true } });
const images = rendered.content.filter((c) => c.type === 'image');
check('render', !rendered.isError && text(rendered).includes('Built by script: alpha, beta, gamma')
  && images.length === 1 && images[0].mimeType === 'image/jpeg' && images[0].data.length > 100, text(rendered));

const local = await client.callTool({ name: 'web_fetch', arguments: { url: `http://localhost:${port}/article.html` } });
check('localhost refused', local.isError && text(local).startsWith('localhost is on this computer or a private network'), text(local));

const found = await client.callTool({ name: 'web_search', arguments: { query: 'tandemark', count: 3 } });
check('search', !found.isError && text(found).startsWith('1. Result 1 for tandemark\n   https://example.org/1\n   About tandemark & more')
  && found.structuredContent.results.length === 3, text(found));

await client.close();
