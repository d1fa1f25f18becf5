# Peer of the text-page benchmark: zxing-cpp, linked in-process when installed.
tn_bench_barcode_peers(${name} ZXING)
