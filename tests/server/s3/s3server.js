// The S3-compatible server of the tests: s3rver (npm), on a free port of
// 127.0.0.1, each bucket filled from a folder of files (every file a key,
// its path below the folder with "/"). Once the buckets are full it writes
// its port, and from then on it logs every request as it arrives, before
// it is answered: "METHOD TARGET HOST", one a line.
//   node s3server.js --modules DIR --data DIR --ports-file FILE --request-log FILE
//        [--service-endpoint NAME] --bucket NAME=FOLDER ...
// With --service-endpoint velmora.test, "NAME.s3.velmora.test" names the
// bucket NAME by its host (virtual-host style); 127.0.0.1 takes the bucket
// from the path.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

function parseArguments(argv) {
  const options = { buckets: [] };
  for (let i = 2; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`--${name} needs a value`);
    if (name === 'bucket') {
      const equals = value.indexOf('=');
      options.buckets.push({ name: value.slice(0, equals), folder: value.slice(equals + 1) });
    } else {
      options[name.replace(/-(.)/g, (_, c) => c.toUpperCase())] = value;
    }
  }
  for (const needed of ['modules', 'data', 'portsFile', 'requestLog']) {
    if (!options[needed]) throw new Error(`--${needed} is missing`);
  }
  return options;
}

// Every file below `folder`, as its key.
function keysOf(folder) {
  const keys = [];
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full, prefix + entry.name + '/');
      else if (entry.isFile()) keys.push({ key: prefix + entry.name, file: full });
    }
  };
  walk(folder, '');
  return keys;
}

function put(agent, port, bucket, key, body) {
  const target = '/' + bucket + '/' + key.split('/').map(encodeURIComponent).join('/');
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: '127.0.0.1', port, method: 'PUT', path: target, agent,
        headers: { 'Content-Length': body.length, 'Content-Type': 'application/octet-stream' } },
      (response) => {
        response.resume();
        response.on('end', () =>
          response.statusCode === 200 ? resolve() : reject(new Error(`PUT ${target}: ${response.statusCode}`)));
      });
    request.on('error', reject);
    request.end(body);
  });
}

async function fill(port, bucket, folder) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  const keys = keysOf(folder);
  let next = 0;
  const worker = async () => {
    while (next < keys.length) {
      const { key, file } = keys[next++];
      await put(agent, port, bucket, key, fs.readFileSync(file));
    }
  };
  await Promise.all(Array.from({ length: 16 }, worker));
  agent.destroy();
  return keys.length;
}

async function main() {
  const options = parseArguments(process.argv);
  const S3rver = require(path.join(options.modules, 'node_modules', 's3rver'));
  const server = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: options.data,
    serviceEndpoint: options.serviceEndpoint || 'amazonaws.com',
    configureBuckets: options.buckets.map(({ name }) => ({ name })),
  });
  const { port } = await server.run();
  for (const { name, folder } of options.buckets) {
    const count = await fill(port, name, folder);
    process.stdout.write(`bucket ${name}: ${count} keys\n`);
  }
  const log = fs.openSync(options.requestLog, 'a');
  server.httpServer.prependListener('request', (request) => {
    fs.writeSync(log, `${request.method} ${request.url} ${request.headers.host || '-'}\n`);
  });
  fs.writeFileSync(options.portsFile + '.tmp', JSON.stringify({ port }));
  fs.renameSync(options.portsFile + '.tmp', options.portsFile);
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((error) => {
  process.stderr.write(`s3server: ${error.stack || error}\n`);
  process.exit(1);
});
