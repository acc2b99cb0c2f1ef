// Put in front of the module's own code, inside its scope: the module's WebAssembly, which the
// script holds as a data: URL, is decoded and instantiated here rather than fetched, so that the
// page asks for nothing, not even a data: URL, which its Content-Security-Policy forbids.
Module['instantiateWasm'] = function (imports, receiveInstance) {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(
    function (result) { receiveInstance(result.instance, result.module); },
    function (reason) { err('the module cannot start: ' + reason); });
  return {};
};
