"""Threads for the routes' answers."""

import queue
import threading


class WorkerPool:
    """Daemon threads for the routes, kept for the next requests once idle:
    starting a thread waits for it to run, a few milliseconds each when a
    hundred others want the interpreter too. One more thread starts whenever
    none is idle, so a route that sleeps or stalls never holds up another."""

    def __init__(self):
        self.jobs = queue.SimpleQueue()
        self.lock = threading.Lock()
        self.idle = 0

    def run(self, function, *args):
        with self.lock:
            grow = self.idle == 0
            if not grow:
                self.idle -= 1
        self.jobs.put((function, args))
        if grow:
            threading.Thread(target=self.work, daemon=True).start()

    def work(self):
        while True:
            function, args = self.jobs.get()
            function(*args)
            with self.lock:
                self.idle += 1


WORKERS = WorkerPool()
