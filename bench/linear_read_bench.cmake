# Peer of the detected-barcode reading benchmark: zxing-cpp when installed.
tn_bench_barcode_peers(${name} ZXING)
