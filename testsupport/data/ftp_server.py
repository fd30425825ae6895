"""A loopback FTP server for the transfer tests.

Serves <root> to one user on 127.0.0.1, on a port the system chooses, and prints that port
on its first line. Ends when its standard input closes (the test is gone) or when killed.
  --tls CERT KEY   offer AUTH TLS, and insist on it for log-on and data
  --stock-tls CERT KEY   the same with pyftpdlib's own TLS handlers as Debian ships them
  --drop-after N   close both connections once N bytes of a stored file have arrived
  --refuse-rename-from TEXT   answer RNTO with 550 when the name renamed holds TEXT
  --no-replace     answer RNTO with 550 when its target exists, as Windows servers do
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--stock-tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--drop-after", type=int, default=0)
    parser.add_argument("--refuse-rename-from")
    parser.add_argument("--no-replace", action="store_true")
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmw")

    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler

        class PatientTLSDTP(TLS_DTPHandler):
            # A client may start the data channel's handshake before it sends STOR; the
            # stock handler takes that early read for a dropped connection.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                return super().readable()

        handler, dtp = TLS_FTPHandler, PatientTLSDTP
        handler.certfile, handler.keyfile = args.tls
        handler.tls_control_required = True
        handler.tls_data_required = True
        # pyftpdlib's data channel breaks on a resumed TLS 1.3 session; 1.2 tests the same path.
        from OpenSSL import SSL
        handler.ssl_options |= SSL.OP_NO_TLSv1_3
    elif args.stock_tls:
        from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler

        handler, dtp = TLS_FTPHandler, TLS_DTPHandler
        handler.certfile, handler.keyfile = args.stock_tls
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler, dtp = FTPHandler, DTPHandler

    if args.drop_after > 0:
        limit = args.drop_after

        class DroppingDTP(dtp):
            def handle_read(self):
                super().handle_read()
                if self.receive and self.tot_bytes_received >= limit:
                    self.cmd_channel.close()
                    self.close()

            handle_read_event = handle_read

        dtp = DroppingDTP

    if args.refuse_rename_from is not None or args.no_replace:
        base = handler
        refused = args.refuse_rename_from

        class RefusingRename(base):
            def ftp_RNTO(self, path):
                if self._rnfr is not None and (
                        (refused is not None and refused in os.path.basename(self._rnfr))
                        or (args.no_replace and os.path.exists(path))):
                    self._rnfr = None
                    self.respond("550 Renaming refused.")
                    return
                return super().ftp_RNTO(path)

        handler = RefusingRename

    handler.authorizer = authorizer
    handler.dtp_handler = dtp
    handler.permit_privileged_ports = False
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
