/*
 * Holds one image as base64 text in the program itself and turns it back into bytes on request.
 * GetBase64 wraps the literal in a string built once per process; Decode reads that string, keeps
 * only base64 characters, lets OpenSSL decode the groups of four, and cuts off the bytes that
 * stand for padding. The decoded bytes are not cached, so each Decode call repeats the work and
 * hands back a vector of its own.
 */
#include "platform/services/ui/FloatingButtonImage.h"

#include <openssl/evp.h>

#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace FloatingButtonImageData {

// A blue disc with a white ring and a white plus sign on a transparent ground.
const char* const BASE64 =
    "iVBORw0KGgoAAAANSUhEUgAAAJYAAACWCAYAAAA8AXHiAAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAA"
    "dTAAAOpgAAA6mAAAF3CculE8AAAACXBIWXMAABYlAAAWJQFJUiTwAAAANmlUWHREZXNjcmlwdGlvbgAAAAAARmxvYXRpbmcgYnV0"
    "dG9uIG9mIHRoZSBpbi1hcHAgbWVzc2FnZXNNq4WLAAAYMklEQVR42u3d2XMcRx0H8H3Og/4JQzgUbsxtrlJx5fIhW/Imcuw4Ng6E"
    "qlSBcZCDIcZAMDkEhkTBgfAXuMqVOKdzCvAD940Bh4QIEE9Old/0ELM9O73b3fO7u8dJilHVT1V2aUfHfur3+3bP7Gyvf+X9va3r"
    "HxjWhgd6sxtPVDWz6cFhTT/Y2zL9UG/L5od6m7c8PKyZh3vTM4/0pmeHtWnro8PqP9rb2H+st/GqYW24+uSw5k721s893lu/bVhX"
    "XvPEsLYP64rtT/au2DGsy699alw7n+pdtvPpYV03rkt3PTOu3c/0PrV7aVifbtYn9/ykWdeP6xPX/xSuzwgLeXz4PaCfAfpZ/e/h"
    "fqfwdwx/d//3cH+b8G/l/37ub+n/rv7v7P/u7jlwz4V/Xvzz5J4z99z559E/r+45ds+1f96dAWfBmfA+vBdnxztypkb/mN1wAka1"
    "WYBKCCpFxYIiMI1AcZAwRJ+5QCXEBiHzvyeFjAWW4hICI3FthnE5Q94Tisp3KQxVTpcKQUWoBKCg7oRh4hB9/LM/a7U4bCJkwi4W"
    "Agv/tigwTfdCcFXdC8EFjj8U1WxZVNTIA0FJMWkQ3dCsj91wSlXQMVTYFMhQYDsJYCVwzcpxOVMiVFyeMoMCupQKFIGJQxTh+Fzh"
    "wtBJoCHINMDU4xECRuUuAS47qlJdyggKGnMYJALRxKDWDqo/qPkXX3xxcVDHB3VqUKcHtTKoc4NaHdRLda3W/7dSf82p+jGL7hj1"
    "sdbWx6axUcjCcVkAmLV7WXGpUYlHn2XsUaCQ7sRiGj+5Fw1qqgZ0bFBnBnW+5XLf41gNbqr+GSJoUmRpF6OAacejaDQqcaGrPwsq"
    "c5cCQrkKVIgp7kjrBk/swUEtXQBE0nI/y0H3s6UdDUImBrabBibuXpm4/GoxC1WR0Zd0KXDkEaCAznTp4Ik7Wo+q86/wcj/jUfcz"
    "g52MA7YHBpaNywPLwNXY/CyFSgsq7VIoKLg7rR08QQuvEkwUsoU6n6FdjAImHY8NYKVxDUyxWwoNVEhIL9Kl9KB2vMLGXLFx6X63"
    "bGCW7kWEegpXuhVxYVEpxh4BaqIO4Muln9CPfv7nWdUCsOU6+E+wwITj8ULhQnfURaioPGXsUmCGqkHVQfxcW4A+8oVfZFWL4M7V"
    "gT8G9lkeGNe9LCtGFFewQ4+fpuEyFYIqZ/QhoFztG/xhz5aCxCLZqywluAxgZ93fojEiM3FV3UuKi9vnqnGVQyXIU2JQY1T9ehMy"
    "CxOH58N7fwnXF5lCHsehK4DsdL0RC64iSWCC3FUCF3qVQglUGV1qst7NLocJQvTFlgvCVhbZcfe3MnevUriAqyJIVFWu4oK6JqRD"
    "qOCxVwZUigl48j+071etFAUNQpYDDBuPmtHI4koCPXVusYIlOaFcApWwS520gNJgAiHc1KwP3vRrUUGPFUETIFMCOynqXqVwMSeu"
    "2RVgNirZ6NtVn9zNAgVhohBFSL5UqDB0FLQQWR6wVfe3lI7GkrjSlWIzrGPn/rjVnxZV3brrKwraBZVCImCsm/+NqSTYIGQtAVv0"
    "f99sXMlqkTq3GIZ5VVjPRhV3qTXSXXMSlBETCWW/sjTgFMgygbnd+zWS3KXCJQzzdFjHzv3lo5qSntdroBKAgjBxgD6w/7fNupkp"
    "4DEcOBSZEJgS10p9uU4WLurcIhbm8REoQbXLhGouC9ReBhTVmSBEN7dUEDamk6HA9uYBc39zNa5dSlzJSDSF9QxUN5boUhwoEhOA"
    "4P1f/l3RoqCxyBhgGbhuzMKlDPN4rmJQVSNQh2peiko09gSgMEwgiANxve/A70WVPk4ELUQmBMaNRyGueQ2uxg49gAvLW6JcRYV1"
    "dJ8qRnWgWJeiQIXdicKEAfpKZmHgGGRpFxMBM3Yv91yQuJDTP5ow70yhI1AS1oWo5ttCxYGCMHGI3vvVP5iKw8Yio4CVxzWfgwvM"
    "W8lI1I1A7IRyRqaKUGlBzctAYZhQKLcoS4otRMYBm7cBU+BCMxd14lo6EvERqAzrfhNOs/rL7VIoqLA7cZgCIO+55Y9xHWQq+XoK"
    "G4Qs7WIUMEv3Uq0Ww01US5hPRiI6AsFcxaAKdtSnslFxoPbLQUGQVIC0BWHDkFHA9suAZeKaAnfoiTBP5q3ak3kEgrlqvKO+0ioq"
    "ASgSE4Dh3V/7U5GioJHIGGAt4lrxO/TqvEWMRHIVmI5ASa7iTtNgqLSjr5GhOFAcpENxvevQn0WVPo6FJgVmwDUCpse1pMpb6UgE"
    "Volwt9KMwBjVYnFUQlARKqQ7YZBGUL6eWRA2DFnYxagRSQArjGsRxCUYiVDXogM7MQKBsL7LsvqDUJm7FAAKwsRBWvuNv6hKDA1C"
    "RgHTdC8Gl2S1GF1yk+YtzUgcmBKNwKhbwblqkrqeqhgqZuxRoDBMKJhvCkuKLUSGAJOMx5ZxrfqLBbGRSK4Sg5Eo71b0CDwpGoFM"
    "UIdQibuUAhSG6J3fPB3XrUwlX49hywFGdi8GF7bPJbgSlR+JTNcSB3ZiBO6T5qoLhsqDwjClkG4tXAS0FFkIrHVcwrw1uoZeMhKR"
    "riUP7PAqcFIV1jNRiUEdwkFhmN7xrb8WKRIZBOyQElgGLk2Yr0biDfxIxIJ8VreiXqJF5ipm9ZeFigLFYToc19sP/42s9OslyChg"
    "pXCh+1y6vHU8p2vZutX4xaSqXOVDZVFU1NgDQEGQIjDfNhYEDkOWAMPGYzFcRJhnulZfEuShrkV3KzqwnzbnqkxUbJcSgKIgve22"
    "v6uKgmYCBnWvDFwZeeu0OMgnXau5EpR1q33iEcjkKmpLoQQqEJQE0u3CkkCjgBXEFW1FCPMWNxJ9kFd1rQqWvltNUDfokIzAKKxn"
    "orKCwiC99fYzcd2BVPJ1GLQsYBm4wDBvG4lnq7vcKLuWulvVtxIqPwI1qKRdigMVQqrBWD9ScCkyChjXvUy4yo7Eg9quNYJFrgTj"
    "bnVO3a3SEQjkqsY+VQ4qIEOBnSnpQm+581kzLPdYqKulnQzLYDm4on0uKm8xq0Tq/lxo1wJWiBUsdJcdzlbzmm6FjUAwV1lRMV2K"
    "A+VAhJUDKywNMKh7WXGJ8lY6EgVdy1/OTHatYDc+GoOCfatlUbfKHIHUloIVFQlq4dnzb174R1XWD/94dywWmBUXthWRORKFXWtZ"
    "sq8VwWJD+/hGssW6VToCo1yViUoEaiEA9Z1xmWEFxxgBW1AAy8AF5q10JJbpWjsaXQsJ8WhoB7rVUpFupRmBGlRMl4K6U4jhTd99"
    "rirrh398CiztYlz3MuESjMRCXWsJ6lpQiJeG9rXZ3UoxAn2OaOxTBUE9C1WCaVRHMmAdea5xvEYHs+IKAn20z5XmLc1ItHettZIQ"
    "Lwrt9c359StBbbdKR6AVlQbUkWFdcuT585d873kzLPdYdwx/PA0wKy5sJJq6lnyFuCAJ8dIxuMLtsmd1K8EIRLcUAlSqLuUx1aB8"
    "ZcHydSRApuleSOaKtiI0I9HYtZjd+BXJOKTH4Pi9aVrpVqoRyKBCO5UA1OT3/zkq60d4DAkwUecCcGlHYhtdy7/3DzUOJWPwqDa0"
    "kytBbbdKR6AQFdmlAFCTdw3LDKt+PAYM7V5aXOlItHQtYIWoDPFHuXGYNQbB0A7tshu6VToCfd5o7FMFQd2EaoDhjXe9MKy7XzDD"
    "co/1xwmBqXEFgT7a50rzVjoSrV0L2o3nQzw7DkewkNXgutwxSO5bQd1KMwIBVND4I0HdPa43LC6bYbnHhscigXFjMcUlGIls1wL2"
    "tTLH4TpsdVjBojZFRSec6zEoDu3ASlDbrdCwbkTlUPjKgeUrBxcZ5hVdi1whMiFeOA4PUpulYL7iNkWtY1CdrdJulY7AFNUCjwoD"
    "9YZ7ls+//p5/mWG5x7pjoMA4XAtNXOlIJLvWIVnXKjgOo83SNGdR+eoi6xgUh/Zg30rVrYhcFWUqCaoa1Ot/MCwzrPrxKTAKVyNz"
    "cXlL2LXAfS0mxBvH4UVYzqLy1VTWapAZg8W7VTgCg6CuQfW6o/82w3KPVeMKAj02ErO7lnIcalaH1Z1qkJxF7V+xl8gUHYNBaFd1"
    "q3QESlABoKq6NwPWvf8eHQcCJsaVjkRh19KEeM04VF9KM4KFB/dj6nyFrQY1YxDatyK6FZurXFAXorr43v+YYbnHSnH5QE/mLWnX"
    "gva1lOMQXR3yOesYFuCp4H6maL4yjkFsJSjqVsHqz4+lBqoa1MU/HJYZVv34EFiEKxyLdyW4JF0LWCEWGYd5OesMFuCx4D7RRr4C"
    "N0WpMQjtWwHZKu1W6QiMMhWB6rU/WjHDco+lcDUyFzQSg65FZi1oN54ah9hmaZmcNQEFePtlMtz+lTJfgavBZAySK0GoWyEjEEOV"
    "C4vExY1EqGvd2exa6DgMVodZOUu5n4VdRoMF936J4I7utlP5SjMG05Ug0a0iVEcBVPetnH/Nff81w3KPdcdo4Dqa4CK6FrlC1I5D"
    "KmcFu/AFAnwfylnlVoTK4E7lK3Q1KAjtYLaCRiCA6jU/zoA1eCyECxuJaNaShvhkdUjlrNwAb1kZYivCxaIrQiq4K/MVOgaBlSDY"
    "rYIR6MeXR5UNy+MKxyI0EoOula4QqXGYm7OoAJ+xMlzUwDpugUWtCE3BPclX/+8fkpxlCvDUypCHdZyFFWw1nDJvNVArQkNwD/NV"
    "ByvOWdYAT60MDVsOpxpbDhUseA/rtAYWtdVArQglG6PhbnsHKx6H4o1SamVIbTnIYJ2G9rIwWCtZe1jUVoNlRdjBAmHlrgypLQfF"
    "XtaKBta5VxysOzpY2MrwZYZ1TgNrtYPVwRLCWtXAeqmD1cESwnqpg9XBetlhdaOwg9XKKOzCewerlfDebTd02w2tbDd0G6TdBmnm"
    "Bml3Sqc7pdPKKZ3uJHR3Errtk9DdZTPdZTOtXjbTXejXXejXyoV+3aXJ3aXJ5S9N7l5M0b2YosSLKbqXf3Uv/2rl5V/dC1a7F6y2"
    "94LV7iX23Uvsi7/EvrspSHdTkFZuCtLdxqi7jVFbtzHqbrzW3XitlRuvdbeK7G4V2d6tIrub23Y3ty15c9vudtzd7bhbuR139wYC"
    "3RsItPoGAt1bnnRvedLOW550b9LUvUlT6Tdp6t5WrntbufJvK9e9EWb3RpitvBFm99a93Vv3tvHWvd2bjXdvNt7Km427t7JvjEM4"
    "xO/I7lrcvhY2EqW4DtO4UmBpB3Nl/UhB+eM3QGGoDhtRBSOQ27cq0K12UJuivls5U9Un37XAcRh3reUiXUs4EnNwiYElXcwMC+hO"
    "IlCZqNQj0N6tlqFulY5BZymGJQjxkktpNF1LPBKhMG/AxQIblPUjPQ4IKgdVENY1I7Bgt5qXhPYRrMuue7o5DvEQP4Hd14FdIVJB"
    "PhiJJlzYVoQCmEeWAys9HgcK3VIwogJHILfLLutW50aXIDOh3VlypkawsBBvOjEddK2ckZiFC+heEbBwRAbIcm7Y4TGlIy8CRXQp"
    "C6qcESjtVuAJZyS0N2FJQvy4a51Vdy1gJIKrRCmuQ0JcEmBpJwvrDqSSr0s7kwQUi+qQEVWwCiRHoKxbnUW7FRDax7B2Pq3uWoPa"
    "R8Eig7wkbylx5QADkQXQ2LqNwWQBlYkKzFVEYGey1T5tt3KmYljyroXekSZ7JLaACwUGIEOhEQUdI81QDVCFUbU0Asd3klF0qwrW"
    "5TufGv5D37X6xA8kGok5uKCtCAuwCBkCTVSHE0wWUNSWghFVxgiEX+XMdatBOVO9y699iu5a9L7WcfFIRFaJRXBR3QsB1kAWQAPB"
    "AZV+fXq89PuloNguVQIVsQpkYB2X7FtB3cqZqj6ZutYQ16SoawnzVjFcHDAJMmNBmDhQJVFJcpWwW002RqCwW41hZXQtKsiL8pYS"
    "l6V7QcAoZNkVYsJAabtUJipFrhoFdmu3qmBdsePJcddKV4jyIH9Sm7dax4V0sAYyCJoUXPL1ECQIUwrqgqAS5ir3XIoDe7IS9N3K"
    "mRrDIrqWIMhPYrfwZvOWABe0FRHhMgIDkSXY2EIen34fLSgMVbSlQKAy5qrVagQKAjvVrYawtj8p71r0SNzFda0iuCTdiwBGIWOx"
    "SRFBmAhQqi7VHio3AneJRyDRrZyp3pXbnxj+I8TFBXl8JC6qwjyBC1otUrg4YBgyCTRxpZAwTBwoISpo9QehEo7ARdEIJAK7d+RM"
    "DWGFXUsQ5IlVInlBoBmXpXvVwNIRCSJLoEXYmEoflx43/b4jTIKxx3apcqiWQFTBCJQEdt+thrCueQLuWsKRCOStNdiLLzhc5D4X"
    "g0sMDEAGQjMWdOyoO3GgjKigoC5E5V4csQbKVeoRWHcrZ2oI6xq8a4lHYoxrivll8nEJgbHIEGhZdYsQkwBUy6iGd4wJUGlGINit"
    "ak+99dseH3ctKshjq0Q8zM9l41J0LwmwBrIAWgPbLTpAEaIEUgMTB0o7+uyo5tCwLlkF7myOQGfJmao+RbiUI5HKW4O6UYKL3Oei"
    "cHHAwgwmQQZgExVyHAhTmqE4UFpUktVfjepGVa4SjkDvqbd+LoAFjERwlSjJW2Nc8ypcxu4lAUYhY7ExhR0vwiQBldmlhKjmMVRs"
    "rgpWgdAIrGANTPU2zJ1sdi1J3tLhOtAWLgkwDFkEjcAmrgMAJAoTB6odVAdyUGGrwLBbOVO9DVefHHUt8Uhkwry1c3G5SwwMCfkg"
    "MgBbAxxR6eOgY0OYyJFHgTLmKVGnQsK6ZgQ6S85U9anqWshItIZ5a+ZSdS8hMAoZCi2joO8RYVKAKtGluExlCuvICHSWKlgbr3oM"
    "xrVdkLdsuOaycCmAscgQaEVqvwKTAFQmqrksVFiu2g6jcqbGsDyubUpcu024prhNVGn3QoFRXSyB1sAmRQc8Jjwm9D1TTCSozC5V"
    "b35OqVHtVqLaNkY1htV/LMIF5i1FmFfgWsOd/kFxCYFhyFBoADhREceCOtMIkwKUAdWS31HPQSUJ6z5XeVTOVG9T/9HhP7CRCIX5"
    "HFzxDj174loMLAOZGJwGkBFTAVDjE8rQjnoOqiCsYyPQlTPV27T10VHXonBRYd6MK77kZrV1YAGyCBqDTVU3AZASTC2CWo0ufclF"
    "pQjr3o+z5ExVn6qulYzEorj2iHBNcleiSoFhyEBoCTYQHVHQY6Hvkf4cEaZ8UP7Kz0kW1Z7yqMIR6CxVsKZnH6FxbSuHS5C72Gvo"
    "KWBaZCi0AgV9LwkmA6jxNeqCPFUE1TYalTNVfaJwUWGexLVLgQvuXseLAYOQIdCK1l4aUy6o+iVak9LRx20poKgEYT1ENYQ1E8Dy"
    "uK4qhws9cU3hGgPrU6+4NiMLoDWwaeAhjwuPDX3vTEz+Fcp9D0qFajewo56D6qoxqhGsgane5pmHy+G6lsdl6F5+PJ41PgnRE4lC"
    "Q9CJijle+v2tv0d9gw5w7GlHH7f6y0HlTPU2b3kYxEWtFDlc0A69GlcT2ER9C6VzGU8MCE0MTgmoAKTR/anqWwlNQKByUDU2PylU"
    "yAowReVMDWF5XLMGXNcQuKShnuleKbD6hPZygSdMBE5apX+e+vaM8w1Qgi6lCelcUBehmh2jqmBt2fzQhcWl6F4MMH/D3aUWntCX"
    "u5b8jWRZUNbR1yIqZ6q3ZfqhCJcfiSSuq2Fc6LlFAa5MYGvrNzlYeRVjWqlvzr82G5QW1XZgRx3JVBCqagQGqJyp3sz0g8N/tIAr"
    "q3txwOBVpH/vn6OvEmQr9RseXRpiIjOUYuyJu1RJVINypnozmx7MwoWeW7TgQsajBBjQxfz7LR58hY3LpTqIr4t+VqA7oaCQsVcE"
    "FbSjrkTlTA1hDcqPxFxcohXjzqdN45EFliKLoV1UX0Ligv+xQZ25AIjc9zhWB/Cp+mdodqYEkwoU06UkqKA8ZUHlDHlPvdmNJ9S4"
    "oH0uLNSruxcHLByRWmTNjjZRZ5p+DW6x3vE/VW/MrtRLfXeC/KW6Vuv/W6m/5lT9mMUaUL8+5kTakbSYyJEHgMoefQCqxj6VAJUz"
    "VX0y4+pn4ioADOpiILIAGoMtvyBEAKQGJqQ75YAyo+rbUVWwtm54QIQL2ooIcRXpXlZgDDIUWoINRCco6BjY94N+NgyTFlSpLoWh"
    "SrcUMFTOVG/r+gGsDSfkuGbK4qLGIwpMgwyBRmIrVNj3jcacABMJihp7pVDNyFE5S85U9QnDBa0WQ1zQVREULut4hIBBXYxCFkEj"
    "sBWv6wFIHKawOylAibqUEFU0+gBUfvUHoapg9a+8f/QPaCxWuKYFuIzdSwTM0MVQaBQ2Czzk8RQiEJKiO4lAFRh9IKppGJWz4x05"
    "U/8DtIbNh0//ZXYAAAAASUVORK5CYII=";

// Accepts the standard base64 alphabet and the padding sign by comparing character codes, so the
// locale has no influence, unlike with isalnum. The URL-safe signs '-' and '_' are refused: Decode
// would drop them, not map them to '+' and '/', and the characters after them would move into
// other groups of four. The '=' must pass because Decode needs it both for a length that is a
// multiple of four and for counting the padding.
bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

}  // namespace FloatingButtonImageData

const std::string& FloatingButtonImage::GetBase64() {
    // The local static is built on the first call, once even when several threads arrive together;
    // later calls return the same string without copying the text again. Adjacent literals join
    // with nothing between them, so the layout of the source adds no line breaks to the string.
    static const NoDestructor<std::string> text(FloatingButtonImageData::BASE64);
    return *text;
}

// The order of the steps matters: filter, check the length, decode, trim. For example, "QUI="
// passes the filter whole, gets a buffer of three bytes, decodes to 0x41 0x42 0x00 and, with one
// '=' at its end, is cut to 0x41 0x42. Failure is reported only by an empty vector, with no log
// line and no exception of its own.
std::vector<uint8_t> FloatingButtonImage::Decode() {
    std::string text;
    for (const char c : GetBase64()) {
        // Characters outside the alphabet are skipped without counting as an error, so the length
        // checked below covers base64 characters alone. A text "QUJD" with a line break in its
        // middle is again four characters here and gives the three bytes 0x41 0x42 0x43.
        if (FloatingButtonImageData::IsBase64Char(c)) {
            text.push_back(c);
        }
    }
    // Base64 comes in groups of four characters, padding included. Six characters leave a
    // remainder of 2 and end here; without this test the division below would round down and size
    // the buffer for one group only.
    if (text.size() % 4 != 0) {
        return {};
    }
    // Each group gives three bytes, so eight characters need 8 / 4 * 3 = 6. EVP_DecodeBlock is not
    // told how large the buffer is and would write past a shorter one.
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    // The cast only views the same characters as unsigned, the type OpenSSL takes. The length goes
    // in as an int, which the literal's few thousand characters fit easily.
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    // EVP_DecodeBlock returns -1 for input it cannot decode. The test has to come before the
    // conversion to size_t, where -1 would turn into a huge length for the resize.
    if (decoded < 0) {
        return {};
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t size = static_cast<size_t>(decoded);
    // Walks back from the end of the text and takes off one byte for each '=', stopping at the
    // first other character. The literal above ends in one '=', so one byte goes; an ending of
    // "==" would take two, and a text without padding keeps the full count. Testing i > 0 first
    // keeps text[i - 1] in range when the text is empty.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        --size;
    }
    // Drops the padding zeros, which would otherwise follow the image as if they were part of it;
    // the bytes before them stay as decoded.
    bytes.resize(size);
    return bytes;
}

}  // namespace QuorvaneRarodezirMobile
