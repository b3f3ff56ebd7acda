"""The test server's listeners: made at start, or on demand for HTTP/2
options a test asks for (/h2-listener), each serving on its own thread."""

import os
import ssl
import threading

import http2_listener
from http1_listener import Server


class Listeners:
    def __init__(self, certs):
        self.certs = certs
        self.servers = {}  # name -> Server
        self.on_demand = {}  # Http2Options -> port
        self.lock = threading.Lock()

    def pem(self, name):
        return os.path.join(self.certs, name + ".pem"), os.path.join(self.certs, name + ".key")

    def add_http(self, name):
        return self.start(Server(name, None))

    def add_https(self, name, certificate):
        """HTTP/1.1 over TLS, no ALPN."""
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(*self.pem(certificate))
        return self.start(Server(name, ctx))

    def add_http2(self, name, options):
        """HTTP/2 over TLS with the "localhost" certificate; HTTP/1.1 for a
        client that does not choose "h2"."""
        ctx = http2_listener.tls_context(*self.pem("localhost"))
        return self.start(Server(name, ctx, lambda sock: http2_listener.Http2Session(sock, options)))

    def http2_on_demand(self, query):
        """The port of a listener with the options of query (made on the first
        ask, the same one after), named "h2_<port>" in the connection log."""
        options = http2_listener.Http2Options.from_query(query)
        with self.lock:
            if options not in self.on_demand:
                ctx = http2_listener.tls_context(*self.pem("localhost"))
                server = Server("", ctx, lambda sock: http2_listener.Http2Session(sock, options))
                server.name = "h2_%d" % server.server_address[1]
                self.on_demand[options] = self.start(server)
            return self.on_demand[options]

    # How often a listener looks whether it is to stop: its shutdown() waits for that.
    POLL_S = 0.1

    def start(self, server):
        self.servers[server.name] = server
        threading.Thread(target=server.serve_forever, args=(self.POLL_S,), daemon=True).start()
        return server.server_address[1]

    def ports(self):
        return {name: server.server_address[1] for name, server in self.servers.items()}

    def close(self):
        """Stops every listener, all at once; connections still open end with
        the process (their threads are daemons)."""
        servers = list(self.servers.values())
        stoppers = [threading.Thread(target=server.shutdown) for server in servers]
        for stopper in stoppers:
            stopper.start()
        for stopper in stoppers:
            stopper.join()
        for server in servers:
            server.server_close()
