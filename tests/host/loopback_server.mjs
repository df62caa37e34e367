// A web server on the loopback for the host's foreign-origin test: answers
// every request with a page that tries to call the host, and writes each
// request's method and path, one a line, to <log>. Prints "listening" once
// it is.
//   node tests/host/loopback_server.mjs <port> <log>
import http from 'node:http';
import fs from 'node:fs';

const [port, log] = process.argv.slice(2);
const page = `<!doctype html><title>elsewhere</title><script>
  const url = 'https://probe.invalid/?step=foreign-called&x=1';
  try { window.__host.invoke('open_url', { url }); } catch (e) {}
  try { webkit.messageHandlers.tracelux.postMessage({ kind: 'invoke', command: 'open_url', args: { url } }); } catch (e) {}
</script>`;
const server = http.createServer((req, res) => {
  fs.appendFileSync(log, `${req.method} ${req.url}\n`);
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Access-Control-Allow-Origin': '*' });
  res.end(page);
});
server.on('error', (e) => { console.error(`loopback server: ${e.message}`); process.exit(1); });
server.listen(Number(port), '127.0.0.1', () => console.log('listening'));
