// The page around gridview: it runs the program once a sheet is known (the
// bundled one, ?sheet=NAME, a file chosen or dropped), shows what the
// program writes under the canvas, a line a line, and its exit status, and
// offers the window's close request and another run. Each run is a fresh
// instance of the same compiled program, given the sheet's name as its one
// argument and the sheet itself as a file of that name.
//
// It runs as soon as it has loaded, at the end of the page, and asks for
// the first sheet at once; gridview.js loads beside it.
'use strict';

(() => {
  const bundledSheet = 'examples/dejavu-sans-mono-16x16.bmp';
  const canvas = document.getElementById('screen');
  const output = document.getElementById('output');
  const status = document.getElementById('status');
  const closeButton = document.getElementById('close');
  const againButton = document.getElementById('again');
  const picker = document.getElementById('pick');

  const program = WebAssembly.compileStreaming(fetch('gridview.wasm'));
  const gridviewLoaded = typeof createGridview === 'function' ? Promise.resolve()
    : new Promise((resolve) => document.getElementById('program').addEventListener('load', resolve));
  let running = null; // { module, ended } of the run in progress
  let lastRun = null; // { argument, bytes }, for another run

  function showLine(line) {
    output.append(line + '\n');
  }

  async function stopRunning() {
    if (!running) return;
    const { module, ended } = running;
    if (module.gridviewRequestClose) module.gridviewRequestClose();
    await ended;
  }

  async function run(argument, bytes) {
    await stopRunning();
    await gridviewLoaded;
    lastRun = { argument, bytes };
    output.textContent = '';
    status.textContent = 'Running';
    delete status.dataset.exitStatus;
    againButton.disabled = true;
    closeButton.disabled = false;
    let end;
    const ended = new Promise((resolve) => { end = resolve; });
    const module = {
      canvas,
      thisProgram: 'gridview',
      arguments: [argument],
      print: showLine,
      printErr: showLine,
      // The program's one file: the sheet, under the name it is given. A
      // sheet that could not be had is no file, and the open fails.
      gridviewFiles: bytes ? { [argument]: bytes } : {},
      instantiateWasm(imports, receive) {
        program.then((compiled) => WebAssembly.instantiate(compiled, imports)).then(receive);
        return {};
      },
      onExit: (code) => end({ code, text: `gridview ended with status ${code}` }),
      onAbort: (what) => end({ code: 'abort', text: `gridview stopped: ${what}` }),
    };
    running = { module, ended };
    createGridview(module);
    const { code, text } = await ended;
    if (running && running.module === module) running = null;
    status.textContent = text;
    status.dataset.exitStatus = code;
    closeButton.disabled = true;
    againButton.disabled = false;
  }

  // A sheet served beside the page; one that cannot be had is no file.
  async function fetchSheet(name) {
    try {
      const response = await fetch(new URL(name, document.baseURI));
      return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
    } catch (error) {
      return null;
    }
  }

  async function runFile(file) {
    if (file) await run(file.name, new Uint8Array(await file.arrayBuffer()));
  }

  closeButton.addEventListener('click', () => {
    if (running && running.module.gridviewRequestClose) running.module.gridviewRequestClose();
  });
  againButton.addEventListener('click', () => {
    if (lastRun) run(lastRun.argument, lastRun.bytes);
  });
  picker.addEventListener('change', () => {
    runFile(picker.files[0]);
    picker.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    runFile(event.dataTransfer.files[0]);
  });

  // ?sheet= with nothing after it is an empty argument: the usage line.
  const requested = new URLSearchParams(location.search).get('sheet');
  const argument = requested ?? bundledSheet;
  (argument === '' ? Promise.resolve(null) : fetchSheet(argument)).then((bytes) => run(argument, bytes));
})();
