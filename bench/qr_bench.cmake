# Peers of the QR benchmark: zxing-cpp and zbar, linked, when installed; the text pages come
# from the tests' page generator in the source tree.
tn_bench_barcode_peers(${name} ZXING ZBAR)
