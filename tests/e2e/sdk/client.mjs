// Drives Tandemark with the official MCP SDK client and prints one JSON summary line.
//   node client.mjs stdio <path of tandemark>   starts "tandemark --mcp" as its stdio server
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';

export const clientInfo = { name: 'sdk-e2e-client', version: '1.0.0' };

// The transport passes only a few variables on by default; the bridge needs the folders to
// find the right socket.
function childEnvironment() {
  const env = getDefaultEnvironment();
  for (const [key, value] of Object.entries(process.env)) {
    if (key.startsWith('XDG_') || ['HOME', 'DBUS_SESSION_BUS_ADDRESS', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS'].includes(key)) {
      env[key] = value;
    }
  }
  return env;
}

// connect (initialize and the initialized notification), ping, tools/list.
export async function exercise(transport) {
  // The negotiated version is read off the initialize reply as it passes.
  let protocolVersion = null;
  let handler;
  Object.defineProperty(transport, 'onmessage', {
    configurable: true,
    get: () => handler,
    set: (next) => {
      handler = next && ((message, extra) => {
        if (message?.result?.protocolVersion && protocolVersion === null) protocolVersion = message.result.protocolVersion;
        next(message, extra);
      });
    },
  });
  const client = new Client(clientInfo, { capabilities: {} });
  await client.connect(transport);
  const summary = { protocolVersion };
  summary.server = client.getServerVersion();
  summary.ping = await client.ping();
  summary.tools = (await client.listTools()).tools;
  await client.close();
  return summary;
}

async function main() {
  const [mode, target] = process.argv.slice(2);
  if (mode === 'stdio') {
    const transport = new StdioClientTransport({ command: target, args: ['--mcp'], env: childEnvironment(), stderr: 'inherit' });
    console.log(JSON.stringify(await exercise(transport)));
    return;
  }
  console.error(`unknown mode: ${mode}`);
  process.exit(2);
}

main().catch((error) => {
  console.error(`failed: ${error?.message ?? error}`);
  process.exit(1);
});
