# SPDX-License-Identifier: GPL-3.0-or-later
"""A relay on 127.0.0.1 between a browser and a server that can hold back the answer of the next
search after its first entry, until it is let go: what the page shows meanwhile is what it made of
an answer still open. Everything else passes as it comes."""

import socket
import threading

from chromium_browsing import STEP_TIMEOUT


class HeldSearch:
    ENTRY = b'"path":'

    def __init__(self, server_url):
        self.upstream = ("127.0.0.1", int(server_url.rsplit(":", 1)[1]))
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.url = "http://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.armed = False
        self.lock = threading.Lock()
        self.first_entry_sent = threading.Event()
        self.released = threading.Event()
        threading.Thread(target=self.accept, daemon=True).start()

    def hold_next_search(self):
        self.first_entry_sent.clear()
        self.released.clear()
        self.armed = True

    def release(self):
        self.released.set()

    def close(self):
        self.released.set()
        self.listener.close()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(self.upstream)
            connection = {"search": False}
            threading.Thread(target=self.requests, args=(client, server, connection), daemon=True).start()
            threading.Thread(target=self.answers, args=(server, client, connection), daemon=True).start()

    def requests(self, client, server, connection):
        while True:
            data = self.receive(client, server)
            if not data:
                return
            # The flag is up before the request goes on, and so before any of its answer comes.
            if b"GET /_/api/search?" in data:
                with self.lock:
                    connection["search"], self.armed = self.armed, False
            if not self.send(server, data, client):
                return

    def answers(self, server, client, connection):
        held = b""
        while True:
            data = self.receive(server, client)
            if not data:
                return
            if connection["search"]:
                held += data
                start = held.find(self.ENTRY)
                end = held.find(b"}", start) if start >= 0 else -1
                if end < 0:
                    continue
                # Up to the end of the first entry now, the rest once let go.
                connection["search"] = False
                data, rest = held[:end + 1], held[end + 1:]
                held = b""
                if not self.send(client, data, server):
                    return
                self.first_entry_sent.set()
                self.released.wait(4 * STEP_TIMEOUT)
                data = rest
            if not self.send(client, data, server):
                return

    @staticmethod
    def receive(source, other):
        try:
            data = source.recv(65536)
        except OSError:
            data = b""
        if not data:
            HeldSearch.shut(other)
        return data

    @staticmethod
    def send(target, data, other):
        try:
            target.sendall(data)
            return True
        except OSError:
            HeldSearch.shut(other)
            return False

    @staticmethod
    def shut(sock):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
