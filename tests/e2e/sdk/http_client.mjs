// The MCP SDK's Streamable HTTP client against Tandemark's local HTTP endpoint.
// Usage: node http_client.mjs <url>; the bearer token, when there is one, comes in
// TANDEMARK_HTTP_TOKEN (never on the command line). Prints one JSON line with what happened.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const url = new URL(process.argv[2]);
const token = process.env.TANDEMARK_HTTP_TOKEN;
const requestInit = token ? { headers: { Authorization: `Bearer ${token}` } } : {};

const transport = new StreamableHTTPClientTransport(url, { requestInit });
const client = new Client({ name: "sdk-http-e2e", version: "1.0.0" });

try {
  await client.connect(transport);
  const result = { protocolVersion: transport.protocolVersion ?? null };
  await client.ping();
  result.ping = true;
  const listed = await client.listTools();
  result.tools = listed.tools;
  await client.close();
  process.stdout.write(JSON.stringify(result) + "\n");
} catch (error) {
  // The message never carries the token: the SDK reports the status and the body text.
  process.stdout.write(JSON.stringify({ error: String(error?.message ?? error), code: error?.code ?? null }) + "\n");
  process.exitCode = 1;
}
