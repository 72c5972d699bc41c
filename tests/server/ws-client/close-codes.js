// Talks to the resource server's WebSocket transport with the npm registry's `ws` client, as a
// game page's socket library would, and prints one line per case: its name and what the client
// saw (the close code it read, or the HTTP status of a refused handshake). Every case ends within
// a few seconds; the whole run within ten.
// Usage: NODE_PATH=<folder holding ws> node close-codes.js <port>
'use strict';
const WebSocket = require('ws');

const port = Number(process.argv[2]);
const url = `ws://127.0.0.1:${port}/`;
const hello = Buffer.from([0x5a, 0xc3, 0x17, 0xe9]);

setTimeout(() => {
  console.log('timeout');
  process.exit(1);
}, 10000).unref();

// Opens a connection from the launcher's page origin, says hello and waits for the answer.
function greeted() {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url, { origin: 'app://game' });
    socket.binaryType = 'nodebuffer';
    socket.once('open', () => socket.send(hello));
    socket.once('message', () => resolve(socket));
    socket.once('error', reject);
  });
}

function closeCode(socket) {
  return new Promise((resolve) => {
    socket.on('error', () => {});
    socket.once('close', (code) => resolve(code));
  });
}

const cases = {
  // A message above the server's limit (1 MiB and a little), sent whole.
  'message-too-big': async () => {
    const socket = await greeted();
    const closed = closeCode(socket);
    socket.send(Buffer.alloc(4 * 1024 * 1024, 0x78));
    return closed;
  },
  // A close frame whose reason is not UTF-8.
  'close-reason-not-utf8': async () => {
    const socket = await greeted();
    const closed = closeCode(socket);
    socket.close(1000, Buffer.from([0xff, 0xfe]));
    return closed;
  },
  // A page of another origin.
  'foreign-origin': () =>
    new Promise((resolve) => {
      const socket = new WebSocket(url, { origin: 'https://example.com' });
      socket.on('error', () => {});
      socket.once('unexpected-response', (request, response) => {
        resolve(response.statusCode);
        request.destroy();
      });
      socket.once('open', () => resolve('open'));
    }),
};

(async () => {
  for (const [name, run] of Object.entries(cases)) {
    let result;
    try {
      result = await run();
    } catch (error) {
      result = `error ${error.message}`;
    }
    console.log(`${name} ${result}`);
  }
  process.exit(0);
})();
