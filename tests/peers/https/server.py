#!/usr/bin/env python3
"""A small HTTPS server for the updater's tests.

It answers from a route table that the test writes to <root>/routes.json and that is read
again on every request:

    {"/path": {"status": 200, "file": "name-under-root", "mode": "normal"}}

Modes: "normal" (Content-Length, whole body), "nolength" (no Content-Length, the connection
closes at the end), "truncate" (announces the whole length, sends half, closes), "stall"
(sends the head and 16 bytes, then nothing), "pieces" (sends the body in the sizes listed in
"pieces", pausing between them). A path missing from the table answers 404. Every request is
appended to <root>/requests.log as "<path> <Accept header>".

The chosen port is written to --port-file once the server listens on 127.0.0.1.
"""
import argparse
import http.server
import json
import os
import ssl
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    root = args.root

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *items):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
                log.write("%s %s\n" % (self.path, self.headers.get("Accept", "")))
            with open(os.path.join(root, "routes.json"), encoding="utf-8") as f:
                routes = json.load(f)
            route = routes.get(path)
            if route is None:
                self.answer(404, b"not found\n", "normal", route={})
                return
            body = b""
            if "file" in route:
                with open(os.path.join(root, route["file"]), "rb") as f:
                    body = f.read()
            self.answer(route.get("status", 200), body, route.get("mode", "normal"), route)

        def answer(self, status, body, mode, route):
            self.send_response(status)
            if status == 204:
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_header("Content-Type", route.get("type", "application/octet-stream"))
            if mode == "nolength":
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if mode == "truncate":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif mode == "stall":
                self.wfile.write(body[:16])
                self.wfile.flush()
                time.sleep(600)
            elif mode == "pieces":
                at = 0
                for size in route["pieces"]:
                    self.wfile.write(body[at : at + size])
                    self.wfile.flush()
                    at += size
                    time.sleep(0.2)
                self.wfile.write(body[at:])
            else:
                for at in range(0, len(body), 1 << 16):
                    self.wfile.write(body[at : at + (1 << 16)])
            self.wfile.flush()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
